// The record of file calls: off unless a test starts it.
#include "platform/file_call_record.h"
#include "platform/ascii.h"

namespace {

bool recording = false;
std::vector<std::string> lines;

void AppendName(std::string& line, std::string_view hostPath) {
    size_t slash = hostPath.rfind('/');
    std::string_view name = slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
    line += ' ';
    line += UpperAsciiText(name);
}

} // namespace

void StartFileCallRecord() {
    lines.clear();
    recording = true;
}

void ResetFileCallRecord() {
    recording = false;
    lines.clear();
}

std::vector<std::string> TakeFileCallRecord() {
    recording = false;
    std::vector<std::string> taken;
    taken.swap(lines);
    return taken;
}

void RecordFileCall(std::string_view op, std::string_view hostPath) {
    if (!recording) return;
    std::string line(op);
    AppendName(line, hostPath);
    lines.push_back(std::move(line));
}

void RecordFileCall(std::string_view op, std::string_view hostPath,
                    std::string_view secondHostPath) {
    if (!recording) return;
    std::string line(op);
    AppendName(line, hostPath);
    AppendName(line, secondHostPath);
    lines.push_back(std::move(line));
}
