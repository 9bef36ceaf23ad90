// The report of a fennrake-host subcommand as it is produced: plain text, or one JSON document
// (schema: docs/report-schema.json, described in docs/reports.md) written piece by piece, so
// that a report of any size is never held whole. Every outcome, bad input included, gives one
// document on one stream.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/cli/commands.h"
#include "sim/cli/session.h"

namespace fennrake_host {

// The version of the report documents; raised when a field changes meaning or goes away.
inline constexpr int kReportVersion = 1;

// One JSON report document: {"version": 1, "subcommand": "...", fields..., "outcome": {...}}.
class JsonReport {
  public:
    JsonReport(std::ostream& out, const std::string& subcommand);
    // An object the caller has opened already (its first field written).
    struct Opened {};
    JsonReport(std::ostream& out, Opened) : out_(out) {}
    // A field and its value.
    void field(const std::string& name, const nlohmann::json& value);
    // A field whose value the caller writes to the returned stream next.
    std::ostream& openField(const std::string& name);
    // The fields of a run (command, selection, time, dialog, changes, ...), changes streamed.
    void runFields(const RunRecord& record);
    // "outcome" and "written", and the document's end. `meaning` replaces the exit status's
    // usual meaning (diff's 1: "the scenes differ").
    void finish(int status, const std::string& problem, const std::vector<std::string>& written,
                const char* meaning = nullptr);

  private:
    std::ostream& out_;
};

// The JSON document of a subcommand that stopped on bad input before it could report:
// {"version", "subcommand", "outcome": {"status": 2, ...}, "written": []}.
void writeBadInputJson(std::ostream& out, const std::string& subcommand,
                       const std::string& problem);

// A run's or a batch's report, each record written as it comes; a batch's earlier steps are
// not kept.
class RunReport {
  public:
    RunReport(const ReportStyle& style, std::ostream& out, const std::string& subcommand,
              bool steps);
    // Writes a run's record ("" place: the one command of `run`), unless the style prints none.
    void add(const RunRecord& record, const std::string& place);
    void finish(int status, const std::string& problem, const std::vector<std::string>& written);

  private:
    ReportStyle style_;
    std::ostream& out_;
    bool steps_;
    size_t count_ = 0;
    std::optional<JsonReport> json_;
};

}  // namespace fennrake_host
