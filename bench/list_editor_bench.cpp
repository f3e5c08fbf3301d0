// The list editor on a list of 100,000 lines, headless: the cost of opening KORA.DX (read,
// sort, pad, first page, Esc) and the cost of one key where it is dearest, at the end of
// the list, where every page draw walks from the head to the page and the letter search
// walks the whole list round. The keys run through the real ListEditor with scripted
// input; only the terminal presenter is left out (it sends just the changed cells).
#include "maint/diagnoses_editor.h"
#include "maint/list_editor.h"
#include "maint/list_file.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/video.h"
#include "screen/windows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ListLines = 100000;
constexpr int KeysPerRun = 1000;

std::string Ext(uint8_t scan) {
    return std::string{'\0', char(scan)};
}

void StartScreen() {
    ResetWindows();
    ResetVideo();
    InitVideo();
    StartHeadless();
    InitWindows(0, true);
    OpenWindow(4, 3, 19, 77, 0x07, 0x07, 2, 5);
}

// A temporary product directory holding a KORA.DX of ListLines diagnoses.
struct ProductDir {
    std::filesystem::path path;
    explicit ProductDir(bool sorted) {
        char tmpl[] = "/tmp/kora-bench-XXXXXX";
        path = mkdtemp(tmpl);
        std::vector<std::string> lines;
        for (int i = 0; i < ListLines; i++) {
            char line[64];
            std::snprintf(line, sizeof line, "Diagnosis %06d%-24s%03d", i, "", i % 1000);
            lines.push_back(line);
        }
        if (!sorted) std::shuffle(lines.begin(), lines.end(), std::mt19937(1));
        std::ofstream out(path / "KORA.DX", std::ios::binary);
        for (const std::string& line : lines) out << line << "\r\n";
        out << '\x1a';
        std::filesystem::current_path(path);
    }
    ~ProductDir() { std::filesystem::remove_all(path); }
};

void LoadList(EntryList& list) {
    TextFile f;
    if (TextReset(f, "KORA.DX") != 0) std::abort();
    LoadDiagnoses(f, list);
}

int Edit(EntryList& list, const std::string& keys) {
    PushHeadlessKeys(keys);
    return ListEditor(list, DiagnosesForm, 4, 0, 16, 1, 1, 0x07, 0x07, 0x07, 0x70);
}

// Reading KORA.DX into the sorted list, opening the editor on it and leaving with Esc.
void OpenDiagnoses(benchmark::State& state, bool sorted) {
    ProductDir dir(sorted);
    StartScreen();
    for (auto _ : state) {
        EntryList list;
        LoadList(list);
        benchmark::DoNotOptimize(Edit(list, "\x1b"));
        FreeEntryList(list);
    }
}

// Key presses in a script: an extended key is two bytes, 0 and its scan code.
int KeyCount(const std::string& keys) {
    int n = 0;
    for (size_t i = 0; i < keys.size(); i++, n++)
        if (keys[i] == '\0') i++;
    return n;
}

// The keys, KeysPerRun times after End, in one run of the editor; the time per key is the
// run's time divided by the keys pressed (opening the editor adds about a thousandth of
// the opening's cost to each key).
void KeyAtTheEnd(benchmark::State& state, const std::string& key) {
    ProductDir dir(true);
    StartScreen();
    EntryList list;
    LoadList(list);
    std::string keys = Ext(ScanEnd);
    for (int i = 0; i < KeysPerRun; i++) keys += key;
    keys += "\x1b";
    for (auto _ : state) benchmark::DoNotOptimize(Edit(list, keys));
    state.counters["per_key"] = benchmark::Counter(double(KeysPerRun * KeyCount(key)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    FreeEntryList(list);
}

} // namespace

BENCHMARK_CAPTURE(OpenDiagnoses, sorted_file, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenDiagnoses, unsorted_file, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyAtTheEnd, up, Ext(ScanUp))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyAtTheEnd, pgup_pgdn, Ext(ScanPgUp) + Ext(ScanPgDn))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyAtTheEnd, letter_without_match, std::string("X"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyAtTheEnd, space_and_up, std::string(" ") + Ext(ScanUp))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KeyAtTheEnd, del, Ext(ScanDel))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
