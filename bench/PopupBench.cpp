// What a popup costs: building and showing one over a snap of 30 chat
// messages, until it is done and fitted (the measuring pass, the content
// view and the window's placement), and drawing the two preview PNGs of the
// same reading. Without DISPLAY it runs on Qt's offscreen platform; under
// the test session it includes the X server's round trips. The platform is
// printed in the context lines.
//
// The anchor beside the popup is what plain Qt does with the same text: a
// frameless tool window of the same width holding one word-wrapped label per
// message in a scroll area, no taller than the screen, shown the same way.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "popup/Popup.h"
#include "popup/PopupView.h"
#include "popup/Preview.h"
#include "support/FakePlatform.h"

namespace {

// The presenter the popups here open with: clicks in other programs are not
// watched, as on the offscreen platform, and no compositing manager runs, as
// on the test session's X server, so the popup is the opaque window the
// anchor is. A translucent one costs an ARGB window and the blending.
zelko::platform::FakePlatform& presenter() {
    static zelko::platform::FakePlatform fake;
    fake.clicksSeen = false;
    fake.compositingManager = false;
    return fake;
}

namespace fs = std::filesystem;

zelko::Reading chat(int count) {
    zelko::Reading reading{"chat", {}};
    for (int index = 0; index < count; ++index) {
        const bool mine = index % 3 == 1;
        reading.items.push_back({mine ? "" : (index % 2 ? "Dana" : "Avi"), index % 5 == 0 ? "+972 50-123-4567" : "",
                                 "10:" + std::to_string(10 + index), mine,
                                 "הודעה מספר " + std::to_string(index) + ", נתראה מחר ב-9 במשרד",
                                 "Message number " + std::to_string(index) + ", see you tomorrow at 9 at the office"});
    }
    return reading;
}

// Lets posted work (the fit after done, layout requests, deletions) run.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BuildAndShowChatPopup(benchmark::State& state) {
    const zelko::Reading reading = chat(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto popup = zelko::Popup::over(presenter(), {200, 300, 450, 200});
        popup->done(reading);
        settle();
        benchmark::DoNotOptimize(popup->frame());
        popup->close();
        state.PauseTiming();
        popup.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BuildAndShowChatPopup)->Arg(30)->Unit(benchmark::kMillisecond);

QWidget* plainWindow(const zelko::Reading& reading, int width) {
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (const zelko::Reading::Item& item : reading.items) {
        auto* label = new QLabel(
            QString::fromStdString((item.mine ? std::string("Me") : item.sender) + "  " + item.time + "\n" + item.english));
        label->setWordWrap(true);
        column->addWidget(label);
    }
    scroll->setWidget(content);
    outer->addWidget(scroll);
    const int natural = content->heightForWidth(width);
    const int tallest = QGuiApplication::primaryScreen()->availableGeometry().height();
    window->setGeometry(200, 100, width, std::min(natural > 0 ? natural : content->sizeHint().height(), tallest));
    return window;
}

void PlainQtWindowAnchor(benchmark::State& state) {
    const zelko::Reading reading = chat(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QWidget* window = plainWindow(reading, 450);
        window->show();
        window->raise();
        window->activateWindow();
        settle();
        benchmark::DoNotOptimize(window->geometry());
        window->hide();
        state.PauseTiming();
        window->deleteLater();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(PlainQtWindowAnchor)->Arg(30)->Unit(benchmark::kMillisecond);

void RenderPreviewPngs(benchmark::State& state) {
    const zelko::Reading reading = chat(static_cast<int>(state.range(0)));
    const fs::path folder = fs::temp_directory_path() / ("zelko-bench-preview-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string output = (folder / "out.png").string();
    for (auto _ : state) {
        std::ostringstream printed;
        zelko::Preview::show(reading, 0, output, false, printed);
    }
    state.counters["bytes_light"] = static_cast<double>(fs::file_size(output));
    fs::remove_all(folder);
}
BENCHMARK(RenderPreviewPngs)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

// The offscreen platform reports every window-manager request it cannot
// honour; those lines would only crowd the table.
QtMessageHandler standard = nullptr;
void quieter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("This plugin does not support")) return;
    standard(type, context, message);
}

int main(int argc, char** argv) {
    standard = qInstallMessageHandler(quieter);
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::AddCustomContext("qt_platform", QGuiApplication::platformName().toStdString());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
