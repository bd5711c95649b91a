// The label picker with two accounts of 3,000 labels each, offscreen: opening it (built, shown
// and painted) and typing one character into its search field (ranked, laid out and painted),
// target under 16 ms each, one frame.
#include "app/ui/editor/LabelPickerModel.h"
#include "app/ui/editor/LabelPickerPopover.h"
#include "bench/BenchFigures.h"
#include "bench/BenchVerdict.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr int labelsPerAccount = 3'000;

// Names as people nest them ("Clients/Acme 0042/Invoices"), a colour on every third label, and
// a count for every label as soon as it is asked for.
std::unique_ptr<LabelPickerModel> pickerModel() {
    auto model = std::make_unique<LabelPickerModel>();
    std::vector<AccountRecord> accounts;
    std::vector<LabelRecord> labels;
    static const std::vector<std::string> kinds{"Clients", "Projects", "Travel", "Receipts", "Lists"};
    for (const std::string account : {"ada@example.com", "bob@example.com"}) {
        accounts.push_back(AccountRecord{account, account, "r", std::nullopt, 1, 1, std::nullopt});
        for (int index = 0; index < labelsPerAccount; ++index) {
            const std::string name = kinds[std::size_t(index) % kinds.size()] + "/Group " +
                                     std::to_string(index / 25) + "/Label " + std::to_string(index);
            labels.push_back(
                LabelRecord{account, "Label_" + std::to_string(index), name, "user",
                            index % 3 == 0 ? std::optional<std::string>("#16a765") : std::nullopt});
        }
    }
    model->setAccounts(std::move(accounts));
    model->setLabels(std::move(labels));
    model->setCountSource(
        [](std::string, std::vector<std::string> ids) -> QCoro::Task<std::map<std::string, std::int64_t>> {
            std::map<std::string, std::int64_t> counts;
            for (const auto& id : ids) {
                counts[id] = 1'234;
            }
            co_return counts;
        });
    return model;
}

// Until every posted event (the counts, the layout, the paint of the shown window) is handled.
void settle() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The reference is a bare popup of the same size shown and painted: what the machine needs to
// put any window of that size on the screen.
void OpenThePicker(benchmark::State& state) {
    auto model = pickerModel();
    bench::FigureTimes times;
    for (auto _ : state) {
        times.measure(
            state,
            [&] {
                QWidget bare(nullptr, Qt::Popup);
                bare.resize(280, 360);
                bare.show();
                settle();
                bare.repaint();
            },
            [&] {
                LabelPickerPopover popover(*model, std::nullopt, [](const LabelRecord&) {});
                popover.setAttribute(Qt::WA_DeleteOnClose, false);
                popover.show();
                settle();
                popover.repaint();
                benchmark::DoNotOptimize(popover.highlighted());
            });
    }
    times.report(state, "bare_popup", 16, 0);
}
BENCHMARK(OpenThePicker)->Unit(benchmark::kMillisecond)->UseManualTime();

// Each iteration types the next character of a query that narrows the list from every label to
// a few; after the last one the field is cleared (not timed) and typing starts again.
void TypeOneCharacter(benchmark::State& state) {
    auto model = pickerModel();
    LabelPickerPopover popover(*model, std::nullopt, [](const LabelRecord&) {});
    popover.setAttribute(Qt::WA_DeleteOnClose, false);
    popover.show();
    settle();
    const QString query = QStringLiteral("label 12");
    int typed = 0;
    bench::FigureTimes times;
    for (auto _ : state) {
        if (typed == query.size()) {
            popover.searchField()->clear();
            settle();
            typed = 0;
        }
        const QChar next = query[typed++];
        times.measure(
            state, [&] { popover.repaint(); },
            [&] {
                QTest::keyClick(popover.searchField(), next.toLatin1());
                settle();
                popover.repaint();
            });
    }
    state.counters["shown"] = double(popover.visibleLabels().size());
    times.report(state, "repaint", 16, 0);
}
BENCHMARK(TypeOneCharacter)->Unit(benchmark::kMillisecond)->UseManualTime();

// The ranking alone, for the same queries: what every typed character costs before any row.
void RankForOneCharacter(benchmark::State& state) {
    auto model = pickerModel();
    const std::string query = "label 12";
    std::size_t typed = 0;
    for (auto _ : state) {
        typed = typed % query.size() + 1;
        benchmark::DoNotOptimize(model->sections(query.substr(0, typed)).size());
    }
}
BENCHMARK(RankForOneCharacter)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return corvane::bench::runBenchmarks(argc, argv);
}
