/*
 * Pins down how the service's JSON becomes detections, counts and health data, mostly by feeding
 * data rows to one checking function. Single elements go through detectionFromElement and parsed
 * lists through detectionsFromConditions, while readConditionList takes raw text and is held
 * against a full parse of the same bytes. Rows write an absent value as NaN, a null rectangle or
 * the list {"-"}, and the checking functions turn that back into a test for no value. A refused
 * list surfaces as AppError, whereas an unusable health answer comes back as not ready.
 */
#include "Utils/AppError.h"
#include "Utils/condition_elements.h"
#include "Utils/condition_list.h"
#include "Utils/helpers.h"
#include "services/ai_service_health.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

// What the service's condition elements and health answer are read as.
class TestConditionElements : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void elementShapes_data() {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("confidence"); // NaN: none
        QTest::addColumn<QRectF>("box");        // null: none
        // True when the element says more than name, confidence and box took from it, so its JSON
        // must be kept in detection.element. With confidence 0.7 and score 0.2 only the 0.7 is
        // used, and the 0.2 would otherwise be lost.
        QTest::addColumn<bool>("keepsJson");
        const double none = std::nan("");
        QTest::newRow("reference service")
            << uR"({"name":"abiotic","confidence":0.88,"box":{"x":429,"y":83,"width":80,"height":77}})"_s
            << u"abiotic"_s << 0.88 << QRectF(429, 83, 80, 77) << false;
        QTest::newRow("score and bbox") << uR"({"name":"insect","score":0.4,"bbox":[1.5,2,30,40]})"_s
                                        << u"insect"_s << 0.4 << QRectF(1.5, 2, 30, 40) << false;
        QTest::newRow("confidence wins over score") << uR"({"name":"disease","confidence":0.7,"score":0.2})"_s
                                                    << u"disease"_s << 0.7 << QRectF() << true;
        QTest::newRow("name only") << uR"({"name":"disease"})"_s << u"disease"_s << none << QRectF() << false;
        QTest::newRow("neither member, more besides")
            << uR"({"name":"disease","label":"anthracnose","area":12})"_s << u"disease"_s << none << QRectF()
            << true;
        QTest::newRow("confidence as text")
            << uR"({"name":"abiotic","confidence":"high"})"_s << u"abiotic"_s << none << QRectF() << true;
        // A box is taken whole or not at all: with the height missing, x, y and width are not used
        // by themselves, and the element is kept as text.
        QTest::newRow("box missing a side") << uR"({"name":"abiotic","box":{"x":1,"y":2,"width":3}})"_s
                                            << u"abiotic"_s << none << QRectF() << true;
        QTest::newRow("negative width")
            << uR"({"name":"abiotic","bbox":[1,2,-3,4]})"_s << u"abiotic"_s << none << QRectF() << true;
        QTest::newRow("bbox of three")
            << uR"({"name":"abiotic","bbox":[1,2,3]})"_s << u"abiotic"_s << none << QRectF() << true;
        // A missing name gives an empty name, not an error, and the confidence is still read.
        QTest::newRow("no name") << uR"({"confidence":0.5})"_s << u""_s << 0.5 << QRectF() << false;
    }

    void elementShapes() {
        QFETCH(QString, element);
        QFETCH(QString, name);
        QFETCH(double, confidence);
        QFETCH(QRectF, box);
        QFETCH(bool, keepsJson);
        // Each row must hold a valid JSON object. Malformed text would give a null document, whose
        // object() is empty, and the row would quietly test an empty element.
        const QJsonObject json = QJsonDocument::fromJson(element.toUtf8()).object();
        const Detection detection = detectionFromElement(json);
        QCOMPARE(detection.name, name);
        // NaN is unequal even to itself, so presence is compared through isnan, and the value only
        // when there is one.
        QCOMPARE(detection.confidence.has_value(), !std::isnan(confidence));
        if (detection.confidence) {
            QCOMPARE(*detection.confidence, confidence);
        }
        QCOMPARE(detection.box.value_or(QRectF()), box);
        // The comparison above cannot tell a missing box from a present null one. Since isNull
        // means that width and height are both 0, a row cannot ask for a present box of zero size.
        QCOMPARE(detection.box.has_value(), !box.isNull());
        if (keepsJson) {
            // The text reads back as the element itself: nothing it said is lost.
            QCOMPARE(QJsonDocument::fromJson(detection.element.toUtf8()).object(), json);
        } else {
            QVERIFY(detection.element.isEmpty());
        }
    }

    void listKeepsOrderAndRefusesNonObjects() {
        const QJsonArray list =
            QJsonDocument::fromJson(R"([{"name":"insect"},{"name":"abiotic","score":0.3}])").array();
        const QList<Detection> detections = detectionsFromConditions(list);
        QCOMPARE(detections.size(), 2);
        QCOMPARE(detections.at(0).name, QStringLiteral("insect"));
        QCOMPARE(detections.at(1).confidence, std::optional<double>(0.3));
        QVERIFY(detectionsFromConditions(QJsonArray()).isEmpty());
        // One entry that is not an object fails the whole list; it is not skipped.
        QVERIFY_THROWS_EXCEPTION(AppError, detectionsFromConditions(QJsonArray{QStringLiteral("insect")}));
    }

    // Read element by element, a list gives what the whole parse and the counting give, and fails
    // where they fail.
    void listReadElementByElement_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray("[]");
        QTest::newRow("empty, spaced") << QByteArray(" \n[ \t]\r\n");
        QTest::newRow("names") << QByteArray(
            R"([{"name":"abiotic"},{"name":"disease"},{"name":"insect"},{"name":"mite"}])");
        // Brackets, braces and commas inside texts must not end an element. The note ends in an
        // escaped backslash right before its closing quote, so a reader that took this backslash
        // as escaping the quote would run past the end of the text.
        QTest::newRow("nesting and brackets in texts") << QByteArray(
            "[ {\"name\":\"disease\",\"box\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4},"
            "\"tags\":[\"],[\",\"}{\"]} ,\n {\"name\":\"insect\",\"note\":\"say \\\"]\\\" \\\\\"} ]");
        // This row and the next parse as JSON arrays, so a refusal has to come from the handling
        // of elements, not from the parser.
        QTest::newRow("not an object") << QByteArray(R"([{"name":"insect"},"insect"])");
        QTest::newRow("a number") << QByteArray("[1]");
        QTest::newRow("trailing comma") << QByteArray(R"([{"name":"insect"},])");
        QTest::newRow("missing comma") << QByteArray(R"([{"name":"insect"} {"name":"insect"}])");
        QTest::newRow("unclosed") << QByteArray(R"([{"name":"insect"})");
        QTest::newRow("unclosed text") << QByteArray("[{\"name\":\"insect}]");
        QTest::newRow("more after the list") << QByteArray(R"([{"name":"insect"}] [])");
        QTest::newRow("an object, not a list") << QByteArray(R"({"name":"insect"})");
        QTest::newRow("bad element") << QByteArray(R"([{"name":insect}])");
        QTest::newRow("nothing") << QByteArray();
    }

    void listReadElementByElement() {
        QFETCH(QByteArray, text);
        const QJsonDocument whole = QJsonDocument::fromJson(text);
        // Stays empty when the text does not parse, is no array or fails in counting. The catch
        // below can therefore be empty: the failure is already recorded here.
        std::optional<ConditionCounts> expected;
        QList<Detection> expectedDetections;
        try {
            if (whole.isArray()) {
                expected = getConditionCounts(whole.array());
                expectedDetections = detectionsFromConditions(whole.array());
            }
        } catch (const AppError&) {
        }
        try {
            // The limit of 2 caps the detections, not the counts: for the row of four names, the
            // counts must match those of the full list, while only abiotic and disease come back
            // as detections.
            const ConditionList read = readConditionList(text, 2);
            QVERIFY2(expected, "read a list that the whole parse refuses");
            QCOMPARE(read.counts, *expected);
            QCOMPARE(read.detections, expectedDetections.mid(0, 2));
        } catch (const AppError& error) {
            QVERIFY2(!expected, qPrintable(error.message()));
        }
    }

    void healthAnswers_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QStringList>("classes"); // {"-"}: none named
        // Stands for no class list at all, which differs from the empty QStringList in the "empty
        // list" row, where a list was given and named nothing.
        const QStringList unnamed{QStringLiteral("-")};
        QTest::newRow("plain OK") << uR"({"status":"OK"})"_s << true << unnamed;
        QTest::newRow("baseline") << uR"({"status":"OK","classes":["abiotic","disease"]})"_s << true
                                  << QStringList{u"abiotic"_s, u"disease"_s};
        QTest::newRow("all three, any order")
            << uR"({"status":"OK","classes":["insect","abiotic","disease"]})"_s << true
            << QStringList{u"abiotic"_s, u"disease"_s, u"insect"_s};
        QTest::newRow("unknown names left out")
            << uR"({"status":"OK","classes":["insect","leaf-curl"]})"_s << true << QStringList{u"insect"_s};
        QTest::newRow("empty list") << uR"({"status":"OK","classes":[]})"_s << true << QStringList{};
        QTest::newRow("not a list") << uR"({"status":"OK","classes":"abiotic"})"_s << true << unnamed;
        // One entry that is not a string voids the whole list, whereas an unknown string such as
        // leaf-curl is merely dropped.
        QTest::newRow("list of non-names")
            << uR"({"status":"OK","classes":["abiotic",3]})"_s << true << unnamed;
        // Classes count only with status OK, so the list given here is ignored.
        QTest::newRow("not ready") << uR"({"status":"ERROR","classes":["abiotic"]})"_s << false << unnamed;
        QTest::newRow("lower case") << uR"({"status":"ok"})"_s << false << unnamed;
        QTest::newRow("not JSON") << u"starting"_s << false << unnamed;
    }

    void healthAnswers() {
        QFETCH(QString, body);
        QFETCH(bool, ready);
        QFETCH(QStringList, classes);
        const ServiceHealth health = parseHealthAnswer(body);
        QCOMPARE(health.ready, ready);
        if (classes == QStringList{QStringLiteral("-")}) {
            QVERIFY(!health.classes);
        } else {
            QVERIFY(health.classes);
            QCOMPARE(health.classes->names(), classes);
        }
    }

    void notices() {
        QCOMPARE(CheckedClasses::notCheckedNotice(QStringLiteral("insect")),
                 QStringLiteral(
                     "The AI service that ran this scan cannot detect insects: 0 here is not a finding"));
        QCOMPARE(CheckedClasses::notCheckedNotice(QStringLiteral("disease")),
                 QStringLiteral(
                     "The AI service that ran this scan cannot detect diseases: 0 here is not a finding"));
        // The filter key and the class name differ: isPest selects insect. No filter gives no
        // class.
        QCOMPARE(CheckedClasses::classOfFilterKey(QStringLiteral("isPest")),
                 std::optional<QString>(u"insect"_s));
        QCOMPARE(CheckedClasses::classOfFilterKey(std::nullopt), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestConditionElements)
#include "tst_condition_elements.moc"
