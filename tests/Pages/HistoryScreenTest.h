#pragma once

#include "Controllers/MainController.h"
#include "tst_history_layout_support.h"

#include <QObject>
#include <memory>

// The History screens' test cases: maps offline, and for each test a clean store and a fresh
// controller that outlives the screen under test.
class HistoryScreenTest : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<MainController> m_controller;

    // Closes the screen under test; cleanup calls it before the controller goes.
    virtual void closeScreen() = 0;

private Q_SLOTS:
    void initTestCase() { history_test::keepMapsOffline(); }
    void init() {
        history_test::clearStore();
        m_controller = std::make_unique<MainController>();
    }
    void cleanup() {
        closeScreen();
        m_controller.reset();
    }
};
