/*
 * Loads the About text, its links, the logo and the version, and builds a page from them. The
 * constructor shows a busy bar and starts load(), a coroutine that waits for the version and then
 * for a worker thread that reads and scales the files. Back on the widget's thread, load() either
 * hands the results to showContent() or adds a failure label, and emits loaded() last. A stacked
 * layout holds whichever of these exists, and isReady() and hasFailed() are answered from its
 * current widget.
 */
#include "Layouts/AboutLayout.h"

#include "Themes/dark.h"
#include "Utils/AppError.h"
#include "Utils/config.h"
#include "platform/app/UrlLauncher.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcoro/qcorofuture.h>

// Searches forward only, cutting the text behind each match. "See A and B" with links A, B gives
// "See ", A, " and ", B and an empty plain run; with links B, A the search for A starts after B,
// so A stays plain text. Joining the runs always gives back the whole text.
QList<AboutTextRun> constructAboutTextList(const QString& text, const QList<AboutLink>& links) {
    QList<AboutTextRun> runs;
    QString rest = text;
    for (const AboutLink& link : links) {
        // An empty label would match at position 0 and add a link run without text, so it counts
        // as not found.
        const qsizetype at = link.label.isEmpty() ? -1 : rest.indexOf(link.label);
        if (at < 0) {
            continue;
        }
        runs.append(AboutTextRun{rest.left(at), std::nullopt});
        runs.append(AboutTextRun{link.label, link.url});
        // Only the first match is consumed, so a label that should be a link twice needs two
        // entries in the list.
        rest = rest.mid(at + link.label.size());
    }
    runs.append(AboutTextRun{rest, std::nullopt});
    return runs;
}

AboutContent loadAboutContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppError(AppError::Kind::Io,
                       QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A failed parse leaves a null document, which is not an object, so broken JSON and a missing
    // or non-string "text" end in the same Format error.
    if (!document.isObject() || !document.object().value(QStringLiteral("text")).isString()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("%1 is not an About content file").arg(path));
    }
    const QJsonObject root = document.object();
    AboutContent content{root.value(QStringLiteral("text")).toString(), {}};
    // "links" may be missing: toArray() then gives an empty array. An entry that is not an object
    // becomes an empty label, which constructAboutTextList() skips.
    for (const QJsonValue& value : root.value(QStringLiteral("links")).toArray()) {
        const QJsonObject link = value.toObject();
        content.links.append(AboutLink{link.value(QStringLiteral("label")).toString(),
                                       QUrl(link.value(QStringLiteral("url")).toString())});
    }
    return content;
}

namespace {

// The About content read on the worker thread; failures come back as values.
struct AboutRead {
    AboutContent content;
    QImage logo;
    QString error;
};

// Runs off the GUI thread, hence a QImage here; the QPixmap is made later in showContent().
AboutRead readAboutContent(const QString& path, const QString& logoPath) {
    try {
        AboutContent content = loadAboutContent(path);
        // The picture fits into 300 by 300 with its proportions kept: 600 by 300 becomes 300 by
        // 150. An unreadable logo stays a null image and does not fail the page.
        const QImage logo = QImage(logoPath).scaled(300, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return {std::move(content), logo, QString()};
    } catch (const AppError& error) {
        return {{}, {}, error.message()};
    }
}

QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("tone", QStringLiteral("failure"));
    return label;
}

} // namespace

AboutLayout::AboutLayout(QWidget* parent) : QWidget(parent), m_states(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("aboutLayout"));
    auto* pending = new QWidget(this);
    auto* pendingLayout = new QVBoxLayout(pending);
    auto* progress = new QProgressBar(pending);
    // An empty range makes the bar show activity instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    pendingLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The first widget added to a stacked layout becomes the current one, so the bar shows without
    // a further call.
    m_states->addWidget(pending);
    load();
}

bool AboutLayout::isReady() const {
    return m_page != nullptr && m_states->currentWidget() == m_page;
}

bool AboutLayout::hasFailed() const {
    return m_failure != nullptr && m_states->currentWidget() == m_failure;
}

// The caller does not wait for this. The widget can be destroyed during either co_await while the
// coroutine still resumes, so self must be checked before a member is touched; the locals live in
// the coroutine frame and stay valid.
QCoro::Task<> AboutLayout::load() {
    QPointer<AboutLayout> self(this);
    const QString contentPath = AppConfig::assetPath(QStringLiteral("assets/about.json"));
    QString version;
    AboutRead read;
    try {
        QCoro::Task<QString> versionTask = AppConfig::getVersion();
        version = co_await versionTask;
        QFuture<AboutRead> contentRead = QtConcurrent::run(
            readAboutContent, contentPath, AppConfig::assetPath(QStringLiteral("assets/cashew.png")));
        read = co_await contentRead;
    } catch (const AppError& error) {
        // A version that cannot be read takes the same path as unreadable content, and the content
        // read is then not started.
        read.error = error.message();
    }
    if (!self) {
        co_return;
    }
    if (!read.error.isEmpty()) {
        qWarning("About page: %s", qPrintable(read.error));
        m_failure = centredText(QStringLiteral("Something went wrong"), this);
        m_states->addWidget(m_failure);
        m_states->setCurrentWidget(m_failure);
        // Emitted after the switch, so that a slot asking hasFailed() already gets true; the same
        // holds for isReady() on the success path.
        Q_EMIT loaded(false);
        co_return;
    }
    showContent(version, read.content, read.logo);
    Q_EMIT loaded(true);
}

void AboutLayout::showContent(const QString& version, const AboutContent& content, const QImage& logoImage) {
    m_page = new QWidget(this);
    auto* row = new QHBoxLayout(m_page);
    row->setContentsMargins(32, 32, 32, 24);
    row->setSpacing(32);

    auto* logo = new QLabel(m_page);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    logo->setFixedSize(300, 300);
    logo->setPixmap(QPixmap::fromImage(logoImage));
    row->addWidget(logo, 0, Qt::AlignTop);

    // The title and the text scroll together: one scroll area holds both, and the text view is as
    // tall as its text so that it never scrolls on its own.
    m_scroll = new QScrollArea(m_page);
    m_scroll->setObjectName(QStringLiteral("aboutScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The column follows the width of the viewport, so a resize wraps the text anew and changes
    // its height.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget() below hands it to the scroll area, which then owns it.
    auto* columnWidget = new QWidget;
    columnWidget->setObjectName(QStringLiteral("aboutColumn"));
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(16);
    m_title = new QLabel(QStringLiteral("Verdalis Kernvista V") + version, columnWidget);
    m_title->setObjectName(QStringLiteral("aboutTitle"));
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_text = new QTextBrowser(columnWidget);
    m_text->setObjectName(QStringLiteral("aboutText"));
    // Left on, the browser would try to load a clicked address as its own document and replace the
    // text; clicks go through anchorClicked instead.
    m_text->setOpenLinks(false);
    m_text->setOpenExternalLinks(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Must be connected before the text is inserted, so that the insertion already sets the
    // height. With m_text as the context object the captured pointer cannot outlive the view.
    connect(m_text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, m_text,
            [text = m_text](const QSizeF& size) {
                const QMargins margins = text->contentsMargins();
                // Rounded up so that the last line is not cut: a document 412.3 high with margins
                // of 1 above and below gives 415.
                text->setFixedHeight(static_cast<int>(std::ceil(size.height())) + margins.top() +
                                     margins.bottom());
            });

    QTextCursor cursor(m_text->document());
    QTextBlockFormat paragraph;
    paragraph.setAlignment(Qt::AlignJustify);
    paragraph.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    // Set before any text goes in: paragraphs that line breaks in the text create take over the
    // format of the block they split from.
    cursor.setBlockFormat(paragraph);
    QTextCharFormat plain;
    plain.setForeground(Dark::text);
    QTextCharFormat linkFormat;
    linkFormat.setForeground(Dark::link);
    linkFormat.setAnchor(true);
    for (const AboutTextRun& run : constructAboutTextList(content.text, content.links)) {
        if (run.link) {
            // One format serves the links in turn, and only its address changes. Plain runs pass
            // their own format, so text after a link does not inherit the anchor.
            linkFormat.setAnchorHref(run.link->toString());
            cursor.insertText(run.text, linkFormat);
        } else {
            cursor.insertText(run.text, plain);
        }
    }
    // The page opens at the top of the text.
    m_text->moveCursor(QTextCursor::Start);
    connect(m_text, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { createHyperLink(url); });
    column->addWidget(m_text);
    // Takes up the spare height when the text is short, keeping title and text at the top.
    column->addStretch(1);
    m_scroll->setWidget(columnWidget);
    row->addWidget(m_scroll, 1);

    m_states->addWidget(m_page);
    m_states->setCurrentWidget(m_page);
}
