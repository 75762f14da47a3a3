#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QImage;
class QLabel;
class QStackedLayout;
class QScrollArea;
class QTextBrowser;

// One link of the About text: the piece of text that is the link, and the address it opens.
struct AboutLink {
    QString label;
    QUrl url;
};

// The About page's content, packaged as an asset so that the product owner can change it.
struct AboutContent {
    QString text;
    QList<AboutLink> links;
};

// A run of the About text: plain, or a link with its address.
struct AboutTextRun {
    QString text;
    std::optional<QUrl> link;
    bool operator==(const AboutTextRun&) const = default;
};

// Splits the About text into plain runs and link runs, following the links in their order. A label
// that does not occur in the rest of the text gives no link run.
QList<AboutTextRun> constructAboutTextList(const QString& text, const QList<AboutLink>& links);

// Reads assets/about.json (or the given file); throws AppError when it is missing or malformed.
AboutContent loadAboutContent(const QString& path);

// The About page: the logo, the name with the version, and the About text with its links.
class AboutLayout : public QWidget {
    Q_OBJECT
public:
    explicit AboutLayout(QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QTextBrowser* textView() const { return m_text; }
    // Holds the title and the text, which scroll together.
    QScrollArea* scrollArea() const { return m_scroll; }
    bool isReady() const;
    bool hasFailed() const;

Q_SIGNALS:
    void loaded(bool ok);

private:
    QCoro::Task<> load();
    void showContent(const QString& version, const AboutContent& content, const QImage& logo);

    QStackedLayout* m_states;
    QLabel* m_title = nullptr;
    QTextBrowser* m_text = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_failure = nullptr;
};
