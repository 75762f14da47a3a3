#include "controls/ElidedLabel.h"

#include <QHBoxLayout>
#include <QTest>

class TestElidedLabel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longTextIsCutAndWholeInTheTooltip() {
        const QString name = QStringLiteral("North block after the long rains, rows 4 to 19, east side");
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* label = new ElidedLabel(name, &window);
        layout->addWidget(label);
        window.resize(160, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // It asks for no more room than an ellipsis, so a layout never has to grow for it.
        QVERIFY(label->minimumSizeHint().width() < 40);
        QCOMPARE(window.size(), QSize(160, 40));
        QVERIFY(label->isElided());
        QCOMPARE(label->toolTip(), name);
        QCOMPARE(label->text(), name);

        // With room for the whole text the tooltip goes.
        window.resize(label->sizeHint().width() + 40, 40);
        QTRY_VERIFY(!label->isElided());
        QVERIFY(label->toolTip().isEmpty());

        // A new text is measured again.
        label->setText(name + name);
        QVERIFY(label->isElided());
        QCOMPARE(label->toolTip(), name + name);
    }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elided_label.moc"
