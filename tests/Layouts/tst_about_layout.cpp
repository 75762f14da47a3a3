/*
 * Checks the About page from its inputs to the screen: a manifest supplies the version, a packaged
 * JSON file supplies text and links, and clicks must reach the URL launcher. The splitting of text
 * into runs is tested on plain values, the rest on real widgets that finish loading
 * asynchronously. The tests share one manifest file, the global manifest path and one recording
 * launcher, so a test that changes the manifest or its path puts it back before it ends. Pages are
 * built only after initTestCase has set these globals.
 */
#include "Layouts/AboutLayout.h"
#include "Utils/config.h"
#include "platform/app/UrlLauncher.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

Q_DECLARE_METATYPE(QList<AboutTextRun>)

namespace {

// Records the addresses instead of opening a browser.
class RecordingUrlLauncher : public UrlLauncher {
public:
    // Reports success so that the caller takes the address as opened. Addresses are kept in click
    // order, which the link test compares.
    bool launchUrl(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Replaces the whole file. The content is flushed when the QFile goes out of scope, so a page
// created after the call reads the new version. A failed QVERIFY leaves this helper only, not the
// test that called it.
void writeManifest(const QString& path, const QByteArray& version) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("name: verdalis_kernvista\nversion: " + version + "\n");
}

// Clicks the middle of the first occurrence of a piece of the About text.
void clickText(QTextBrowser* view, const QString& piece) {
    // A null cursor means that the text was not found, and its position would be meaningless.
    const QTextCursor found = view->document()->find(piece);
    QVERIFY2(!found.isNull(), qPrintable(piece));
    QTextCursor middle(view->document());
    // The middle keeps the click away from the neighbouring runs: a match from 10 to 15 is clicked
    // at position 12.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QRect at = view->cursorRect(middle);
    // cursorRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.center());
}

} // namespace

class TestAboutLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_manifest = m_dir.filePath(QStringLiteral("manifest.yaml"));
        writeManifest(m_manifest, "1.2.3+45");
        AppConfig::setManifestPath(m_manifest);
        UrlLauncher::setInstance(&m_launcher);
    }
    // The launcher is a member of this test object, so the global pointer is cleared before the
    // object is destroyed.
    void cleanupTestCase() { UrlLauncher::setInstance(nullptr); }
    // Runs before every test function and data row, so no recorded address carries over.
    void init() { m_launcher.opened.clear(); }

    void textIsSplitIntoPlainAndLinkRuns_data() {
        const QUrl a(QStringLiteral("https://a.example.com/"));
        const QUrl b(QStringLiteral("https://b.example.com/"));
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<AboutTextRun>>("runs");
        // Each link found adds the plain text before it and the link itself, and the remaining
        // text closes the list: two links give 2 * 2 + 1 = 5 runs.
        QTest::newRow("two links") << QStringLiteral("Made by Alpha for Beta.")
                                   << QList<AboutTextRun>{{QStringLiteral("Made by "), std::nullopt},
                                                          {QStringLiteral("Alpha"), a},
                                                          {QStringLiteral(" for "), std::nullopt},
                                                          {QStringLiteral("Beta"), b},
                                                          {QStringLiteral("."), std::nullopt}};
        // The plain runs at the ends are kept even when empty, so plain and link runs still
        // alternate.
        QTest::newRow("link at both ends") << QStringLiteral("Alpha and Beta")
                                           << QList<AboutTextRun>{{QString(), std::nullopt},
                                                                  {QStringLiteral("Alpha"), a},
                                                                  {QStringLiteral(" and "), std::nullopt},
                                                                  {QStringLiteral("Beta"), b},
                                                                  {QString(), std::nullopt}};
        // A label that is not found adds no run at all, not even an empty one.
        QTest::newRow("missing label stays plain")
            << QStringLiteral("Only Alpha here.")
            << QList<AboutTextRun>{{QStringLiteral("Only "), std::nullopt},
                                   {QStringLiteral("Alpha"), a},
                                   {QStringLiteral(" here."), std::nullopt}};
        // Alpha is found at 12 and ends at 17, the end of the text. Beta is sought from there, so
        // the one at 0 stays plain.
        QTest::newRow("labels out of order: the later one is sought after the earlier")
            << QStringLiteral("Beta before Alpha")
            << QList<AboutTextRun>{{QStringLiteral("Beta before "), std::nullopt},
                                   {QStringLiteral("Alpha"), a},
                                   {QString(), std::nullopt}};
    }
    void textIsSplitIntoPlainAndLinkRuns() {
        QFETCH(QString, text);
        QFETCH(QList<AboutTextRun>, runs);
        const QList<AboutLink> links{
            {QStringLiteral("Alpha"), QUrl(QStringLiteral("https://a.example.com/"))},
            {QStringLiteral("Beta"), QUrl(QStringLiteral("https://b.example.com/"))}};
        QCOMPARE(constructAboutTextList(text, links), runs);
    }

    void packagedContentHasEachLabelOnceInOrder() {
        const AboutContent content =
            loadAboutContent(AppConfig::assetPath(QStringLiteral("assets/about.json")));
        QCOMPARE(content.links.size(), 3);
        // Starts below zero so that a label at the very beginning of the text passes.
        qsizetype previous = -1;
        for (const AboutLink& link : content.links) {
            // A repeated label would leave its second occurrence plain, since each link is used
            // once.
            QCOMPARE(content.text.count(link.label), 1);
            const qsizetype at = content.text.indexOf(link.label);
            QVERIFY(at > previous);
            previous = at;
            QCOMPARE(link.url.scheme(), QStringLiteral("https"));
        }
        const QList<AboutTextRun> runs = constructAboutTextList(content.text, content.links);
        // Three links, all found, give 2 * 3 + 1 runs.
        QCOMPARE(runs.size(), 7);
        QString joined;
        for (const AboutTextRun& run : runs) {
            joined += run.text;
        }
        // Splitting must neither lose nor repeat a character.
        QCOMPARE(joined, content.text);
    }

    void titleShowsTheVersionBeforeThePlus() {
        AboutLayout about;
        // The spy is attached before the state is checked. Loading may be finished already, in
        // which case no further signal comes and waiting would only time out.
        QSignalSpy loaded(&about, &AboutLayout::loaded);
        QVERIFY(about.isReady() || loaded.wait(10000));
        // The signal alone does not prove success, as the missing manifest test waits for the same
        // one.
        QVERIFY(about.isReady());
        // The manifest holds 1.2.3+45, and the build number after the plus is dropped.
        QCOMPARE(about.titleLabel()->text(), QStringLiteral("Verdalis Kernvista V1.2.3"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("aboutLogo"))->size(), QSize(300, 300));
        QCOMPARE(about.textView()->document()->firstBlock().blockFormat().alignment(), Qt::AlignJustify);
    }

    void titleScrollsWithItsText() {
        AboutLayout about;
        QSignalSpy loaded(&about, &AboutLayout::loaded);
        // The low window makes the content taller than the viewport, without which there would be
        // nothing to scroll.
        about.resize(1000, 360);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.isReady() || loaded.wait(10000));
        QScrollArea* scroll = about.scrollArea();
        // The scroll range is set by a later layout pass, so it is polled instead of read once.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // The text does not scroll on its own: it is as tall as it needs.
        QCOMPARE(about.textView()->verticalScrollBar()->maximum(), 0);
        const int titleTop = about.titleLabel()->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(about.titleLabel()->mapTo(scroll->viewport(), QPoint(0, 0)).y() < titleTop);
        // The bottom edge of the title must be at or above the top of the viewport: a title 40
        // high at -50 ends at -10 and is out of sight.
        QVERIFY(about.titleLabel()->mapTo(scroll->viewport(), QPoint(0, 0)).y() +
                    about.titleLabel()->height() <=
                0);
    }

    void manifestIsReadOncePerProcess() {
        AboutLayout first;
        QSignalSpy firstLoaded(&first, &AboutLayout::loaded);
        QVERIFY(first.isReady() || firstLoaded.wait(10000));
        // The file changes between the two pages, yet the second still shows the first version, so
        // the value comes from memory. Changing the path is different: the missing manifest test
        // does get a failure.
        writeManifest(m_manifest, "9.9.9+1");
        AboutLayout second;
        QSignalSpy secondLoaded(&second, &AboutLayout::loaded);
        QVERIFY(second.isReady() || secondLoaded.wait(10000));
        QCOMPARE(second.titleLabel()->text(), QStringLiteral("Verdalis Kernvista V1.2.3"));
        writeManifest(m_manifest, "1.2.3+45");
    }

    void eachLinkOpensItsOwnAddress() {
        AboutLayout about;
        QSignalSpy loaded(&about, &AboutLayout::loaded);
        about.resize(1000, 700);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.isReady() || loaded.wait(10000));
        const AboutContent content =
            loadAboutContent(AppConfig::assetPath(QStringLiteral("assets/about.json")));
        QTextBrowser* view = about.textView();
        for (const AboutLink& link : content.links) {
            clickText(view, link.label);
        }
        QList<QUrl> expected;
        for (const AboutLink& link : content.links) {
            expected.append(link.url);
        }
        // Comparing the whole list also catches swapped addresses and a click that opens two.
        QCOMPARE(m_launcher.opened, expected);

        // Plain text opens nothing.
        m_launcher.opened.clear();
        clickText(view, QStringLiteral("early-warning"));
        clickText(view, QStringLiteral("agronomist"));
        QCOMPARE(m_launcher.opened, QList<QUrl>{});
    }

    void missingManifestShowsSomethingWentWrong() {
        // No file of this name is ever written, so the read has to fail.
        AppConfig::setManifestPath(m_dir.filePath(QStringLiteral("absent.yaml")));
        AboutLayout about;
        QSignalSpy loaded(&about, &AboutLayout::loaded);
        // The read may already have failed while the page was being built.
        QVERIFY(about.hasFailed() || loaded.wait(10000));
        QVERIFY(about.hasFailed());
        QVERIFY(!about.isReady());
        QVERIFY(about.findChild<QLabel*>() != nullptr);
        bool shown = false;
        for (const QLabel* label : about.findChildren<QLabel*>()) {
            // Any label may carry the message, so the test does not depend on where it is placed.
            shown |= label->text() == QStringLiteral("Something went wrong");
        }
        QVERIFY(shown);
        AppConfig::setManifestPath(m_manifest);
    }

private:
    QTemporaryDir m_dir;
    QString m_manifest;
    RecordingUrlLauncher m_launcher;
};

// The page is made of widgets, so a full application object is needed here.
QTEST_MAIN(TestAboutLayout)
#include "tst_about_layout.moc"
