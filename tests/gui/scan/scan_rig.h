// The widgets the main window hands the scan controller, built for a test, with the language
// files in a temporary folder and a controller over them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/cmybutton.h"
#include "gui/listctrl/listctrlex.h"
#include "gui/scan/scancontroller.h"
#include "gui/scanwidgets.h"
#include "language/language.h"
#include "window/mainstate.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvan::testing {

// The program's language files, written once per process into a temporary folder.
inline void UseLanguage(const char* name) {
    // Removed when the test program ends.
    struct Folder {
        Folder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "quorvan-scan-XXXXXX").string();
            path = mkdtemp(pattern.data());
            AppLanguage().Start(path / "quorvan");
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    AppLanguage().LoadLanguage(name);
}

// Runs the event loop, asleep while nothing happens, until condition holds; false after the
// time-out.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    constexpr int kLookAgainMs = 5;
    QElapsedTimer timer;
    timer.start();
    QTimer wake;  // the wait ends now and then to look at the condition again
    wake.start(kLookAgainMs);
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a while.
inline void Spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    WaitUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// A window holding the widgets of the scan, as the main window lays them out.
struct ScanWindow {
    ScanWindow() {
        auto* layout = new QVBoxLayout(&window);
        auto* lampRow = new QHBoxLayout;
        for (CMyButton*& lamp : widgets.lamps) {
            lamp = new CMyButton;
            lamp->setFixedSize(22, 12);
            lamp->SetNormalColor(QColor(0xCD, 0xC5, 0xBF));
            lampRow->addWidget(lamp);
        }
        lampRow->addStretch();
        layout->addLayout(lampRow);
        widgets.tagList = new ListCtrlEx::CListCtrlEx;
        layout->addWidget(widgets.tagList, 1);
        auto* controls = new QHBoxLayout;
        widgets.singleScan = new QPushButton("Single Scan");
        widgets.continuousScan = new QPushButton("Continuous Scan");
        widgets.clearTags = new QPushButton("Clear Tags");
        widgets.clearBeforeInventory = new QCheckBox("Clear tags befor inventory");
        widgets.tid = new QRadioButton("TID");
        widgets.delay = new QSlider(Qt::Vertical);
        widgets.delay->setRange(-10, 0);
        widgets.delay->setValue(-1);
        widgets.delayLabel = new QLabel("  0 s");
        for (QWidget* w : std::initializer_list<QWidget*>{
                 widgets.singleScan, widgets.continuousScan, widgets.clearTags,
                 widgets.clearBeforeInventory, widgets.tid, widgets.delay, widgets.delayLabel})
            controls->addWidget(w);
        auto* counters = new QVBoxLayout;
        widgets.total = new QLineEdit("0");
        widgets.unique = new QLineEdit;
        widgets.speed = new QLineEdit("0/s");
        for (QLineEdit* field : {widgets.total, widgets.unique, widgets.speed}) {
            field->setReadOnly(true);
            field->setAlignment(Qt::AlignCenter);
            counters->addWidget(field);
        }
        controls->addLayout(counters);
        widgets.rateGraphSlot = new QWidget;
        new QVBoxLayout(widgets.rateGraphSlot);
        controls->addWidget(widgets.rateGraphSlot);
        layout->addLayout(controls);
        window.resize(760, 460);
    }

    QWidget window;
    ScanWidgets widgets{};
};

}  // namespace quorvan::testing
