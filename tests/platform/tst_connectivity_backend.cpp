/*
 * Checks which backend is created when no Qt network plugin can be found, how interface lists and
 * QNetworkInformation values are turned into a Status, and how the polling monitor signals
 * changes. The two mappings are static functions fed from tables, so they need no particular
 * network on the machine. The monitor gets its interfaces from a lambda over a local list, which
 * the test changes to play a cable being pulled. Qt Test runs the slots in the order they are
 * declared, and the first one depends on that.
 */
#include "platform/core/ConnectivityBackend.h"
#include "platform/core/ConnectivityInformationBackend.h"
#include "platform/core/ConnectivityInterfaceMonitor.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Status = ConnectivityBackend::Status;
using Nic = ConnectivityInterfaceMonitor::Interface;

namespace {

constexpr auto kUpAndRunning =
    QNetworkInterface::InterfaceFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning);

// Nic is filled in the order flags, type, address; this helper takes the type first so that the
// table rows read naturally.
Nic nic(QNetworkInterface::InterfaceType type, QNetworkInterface::InterfaceFlags flags, bool usableAddress) {
    return Nic{flags, type, usableAddress};
}

} // namespace

class TestConnectivityBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs first, before anything in this process has loaded a QNetworkInformation plugin.
    void withoutAnyPluginTheInterfaceMonitorServes() {
        const QStringList original = QCoreApplication::libraryPaths();
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        // Qt looks for plugins in the library paths, so an empty folder leaves none to load. The
        // original paths return before the first check on the backend, because a failing QVERIFY
        // leaves the function at once and later tests would inherit the empty path.
        QCoreApplication::setLibraryPaths({empty.path()});
        const std::unique_ptr<ConnectivityBackend> backend = createConnectivityBackend();
        QCoreApplication::setLibraryPaths(original);
        QVERIFY(backend);
        QCOMPARE(backend->name(), QStringLiteral("interfaces"));
        // The machine may be online or offline, so the expected value is worked out from its
        // interfaces at this moment rather than fixed.
        QCOMPARE(backend->currentStatus(),
                 ConnectivityInterfaceMonitor::statusFrom(ConnectivityInterfaceMonitor::systemInterfaces()));
    }

    void statusFromInterfaces_data() {
        QTest::addColumn<QList<Nic>>("nics");
        QTest::addColumn<Status>("status");
        // The loopback row is up, running and has a usable address, so only its being loopback can
        // lead to None.
        const auto loopbackFlags = kUpAndRunning | QNetworkInterface::IsLoopBack;
        QTest::newRow("nothing") << QList<Nic>{} << Status::None;
        QTest::newRow("loopback only")
            << QList<Nic>{nic(QNetworkInterface::Loopback, loopbackFlags, true)} << Status::None;
        QTest::newRow("up but not running")
            << QList<Nic>{nic(QNetworkInterface::Ethernet, QNetworkInterface::IsUp, true)} << Status::None;
        QTest::newRow("running without a usable address")
            << QList<Nic>{nic(QNetworkInterface::Wifi, kUpAndRunning, false)} << Status::None;
        QTest::newRow("wifi") << QList<Nic>{nic(QNetworkInterface::Wifi, kUpAndRunning, true)}
                              << Status::Wifi;
        // The wifi comes first in the list, so Ethernet as the answer shows that the type decides
        // and not the position.
        QTest::newRow("wired before wireless")
            << QList<Nic>{nic(QNetworkInterface::Wifi, kUpAndRunning, true),
                          nic(QNetworkInterface::Ethernet, kUpAndRunning, true)}
            << Status::Ethernet;
        // The same pair in the opposite order, with no flags on the cable: preference for Ethernet
        // applies only to an interface that is up and running.
        QTest::newRow("a down cable leaves the wifi")
            << QList<Nic>{nic(QNetworkInterface::Ethernet, {}, true),
                          nic(QNetworkInterface::Wifi, kUpAndRunning, true)}
            << Status::Wifi;
        QTest::newRow("a tunnel") << QList<Nic>{nic(QNetworkInterface::Virtual, kUpAndRunning, true)}
                                  << Status::Other;
        QTest::newRow("dial-up") << QList<Nic>{nic(QNetworkInterface::Ppp, kUpAndRunning, true)}
                                 << Status::Mobile;
    }

    void statusFromInterfaces() {
        QFETCH(QList<Nic>, nics);
        QFETCH(Status, status);
        QCOMPARE(ConnectivityInterfaceMonitor::statusFrom(nics), status);
    }

    void theMonitorReportsEachChangeOnce() {
        QList<Nic> current{nic(QNetworkInterface::Ethernet, kUpAndRunning, true)};
        // The lambda captures the list by reference, so assigning to current below is what the
        // monitor sees at its next look.
        ConnectivityInterfaceMonitor monitor([&] { return current; }, 10ms);
        QSignalSpy reports(&monitor, &ConnectivityBackend::statusChanged);
        QCOMPARE(monitor.currentStatus(), Status::Ethernet);

        current = {};
        // QTRY_COMPARE keeps the event loop running while it waits, which lets the change be
        // noticed and signalled.
        QTRY_COMPARE(reports.count(), 1);
        QCOMPARE(reports.at(0).at(0).value<Status>(), Status::None);
        // 100 ms is about ten times the 10 ms interval. A monitor that signalled at each look, and
        // not only on a change, would push the count past 1.
        QTest::qWait(100);
        QCOMPARE(reports.count(), 1);

        current = {nic(QNetworkInterface::Wifi, kUpAndRunning, true)};
        QTRY_COMPARE(reports.count(), 2);
        QCOMPARE(reports.at(1).at(0).value<Status>(), Status::Wifi);
    }

    void reachabilityAndMediumGiveTheStatus_data() {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        QTest::addColumn<R>("reachability");
        QTest::addColumn<M>("medium");
        QTest::addColumn<Status>("status");
        // The medium still says Ethernet, but reachability is judged first: Disconnected and
        // Unknown give None whatever the medium.
        QTest::newRow("disconnected") << R::Disconnected << M::Ethernet << Status::None;
        QTest::newRow("not known yet") << R::Unknown << M::WiFi << Status::None;
        // Local reachability is enough to count as connected; the status does not require the
        // internet to be reached.
        QTest::newRow("local network on wifi") << R::Local << M::WiFi << Status::Wifi;
        QTest::newRow("online, cable") << R::Online << M::Ethernet << Status::Ethernet;
        QTest::newRow("site, cellular") << R::Site << M::Cellular << Status::Mobile;
        QTest::newRow("online, bluetooth") << R::Online << M::Bluetooth << Status::Bluetooth;
        QTest::newRow("online, medium not reported") << R::Online << M::Unknown << Status::Other;
    }

    void reachabilityAndMediumGiveTheStatus() {
        QFETCH(QNetworkInformation::Reachability, reachability);
        QFETCH(QNetworkInformation::TransportMedium, medium);
        QFETCH(Status, status);
        QCOMPARE(ConnectivityInformationBackend::statusFrom(reachability, medium), status);
    }
};

QTEST_GUILESS_MAIN(TestConnectivityBackend)
#include "tst_connectivity_backend.moc"
