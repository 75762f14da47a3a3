#pragma once

#include <QWidget>

class Navigator;

// The application shell: theme, locale, start-up bindings and the navigator on the route table.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }
    // A fixed, small minimum: no page's content can raise the window's minimum size, so the
    // window keeps the size it was given or that the user chose.
    QSize minimumSizeHint() const override;

    static inline const QString initialRoute = QStringLiteral("HOME_PAGE");

private:
    Navigator* m_navigator;
};
