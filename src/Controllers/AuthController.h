#pragma once

#include <QObject>

// The sign-in screen's controller: which of its two pages shows.
class AuthController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSignInPage = 0;
    static constexpr int kRegistrationPage = 1;

    explicit AuthController(QObject* parent = nullptr);

    int pageIndex() const { return m_pageIndex; }
    // Sets the page and tells the bound screens to rebuild.
    void updatePageIndex(int index);

Q_SIGNALS:
    void stateUpdated();

private:
    int m_pageIndex = kSignInPage;
};
