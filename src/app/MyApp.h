#pragma once

#include <QWidget>

class Navigator;

// The application shell: theme, locale, start-up bindings and the navigator on the route table.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }

    static inline const QString initialRoute = QStringLiteral("HOME_PAGE");

private:
    Navigator* m_navigator;
};
