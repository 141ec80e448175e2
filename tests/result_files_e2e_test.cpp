// The result files beside the table, end to end: the built zrharness with the real encoder
// library (x264, x265) and the real ffmpeg. Every value of the sidecar must be the one the console
// printed and the table holds, the sidecar must read back with its non-finite strings (a lossless
// row), and the per-frame file must hold each compared frame, its means those of the sidecar.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/csv_test_parser.h"
#include "tests/test_support.h"

namespace {

// Returns the place of each column of a per-frame file's header, by name: the file's columns are
// those of the metric table, so a test names the ones it reads rather than counting them.
std::map<std::string, size_t> ColumnsOf(const std::string& header) {
  std::map<std::string, size_t> columns;
  std::istringstream in(header);
  for (std::string name; std::getline(in, name, ',');) columns.emplace(name, columns.size());
  return columns;
}

using Json = nlohmann::json;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFrames = 20;

std::string TestElement(int encodeType, int rcMode, const std::string& optstring,
                        const std::string& rates, const std::string& yuv = "clips/clip.yuv") {
  const bool bitrate = rcMode != 0;
  return "  <test yuvfile=\"" + yuv + "\" encodetype=\"" + std::to_string(encodeType) +
         "\" width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
         "\" fps=\"25\" frameCount=\"" + std::to_string(kFrames) + "\" rc_mode=\"" +
         std::to_string(rcMode) + "\" preset=\"p\" optstring=\"" + optstring + "\">\n    <" +
         (bitrate ? "bitrate" : "QPISlice") + " value=\"" + rates + "\"/>\n  </test>\n";
}

// A number of the sidecar: a number or one of the four strings for non-finite values.
double Value(const Json& field) {
  if (field.is_number()) return field.get<double>();
  const std::string text = field.get<std::string>();
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (text == "-nan") return -std::numeric_limits<double>::quiet_NaN();
  ADD_FAILURE() << "not a number: " << field.dump();
  return 0;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Trim(const std::string& field) {
  const size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? "" : field.substr(first);
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(ResultFilesE2e, SidecarAndFramesFileHoldWhatTheConsoleAndTableShow) {
  TempDir root;
  const std::string work = root.File("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/clips").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/configure").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("result").c_str(), 0755), 0);
  ASSERT_TRUE(
      testing_support::MakeTestSourceClip(work + "/clips/clip.yuv", kWidth, kHeight, kFrames));
  WriteFile(work + "/configure/s.xml",
            "<?xml version=\"1.0\"?>\n<tests>\n" +
                TestElement(100, 2, "preset=veryfast", "200;600") +
                // No B pictures: output order is display order, so the frames get their types.
                // QP 0 is lossless: infinite PSNR, SSIM 1.
                TestElement(100, 0, "preset=veryfast bf=0", "30;0") +
                TestElement(101, 0, "preset=ultrafast", "32") +
                TestElement(100, 0, "preset=veryfast", "30", "clips/missing.yuv") + "</tests>\n");

  const ProcessResult run =
      RunProgram(testing_support::BinaryFolder() + "zrharness", {"-compare"}, work, 600);
  ASSERT_EQ(run.status, 1) << run.out << run.err;

  const Json document = Json::parse(ReadFile(root.File("result/s.xml.json")));
  EXPECT_EQ(document["format"], "zrharness-rows");
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["config"], "s.xml");
  const Json& rows = document["rows"];
  ASSERT_EQ(rows.size(), 6u) << run.out;

  const std::vector<std::string> psnrLines = LinesStartingWith(run.out, "PSNR Y:");
  const std::vector<std::string> ssimLines = LinesStartingWith(run.out, "SSIM Y:");
  const std::vector<std::string> rowLines = LinesStartingWith(run.out, "psnr ");
  // The failed row (the last) is not measured, so it prints no PSNR and SSIM lines.
  ASSERT_EQ(psnrLines.size(), rows.size() - 1) << run.out;
  ASSERT_EQ(ssimLines.size(), rows.size() - 1) << run.out;
  ASSERT_EQ(rowLines.size(), rows.size()) << run.out;
  const auto table = csv_test::Parse(ReadFile(root.File("result/s.xml.csv")));
  ASSERT_EQ(table.size(), rows.size() + 2);

  const std::vector<std::string> kinds = {"bitrate", "bitrate", "qp", "qp", "qp", "qp"};
  const std::vector<int> values = {200, 600, 30, 0, 32, 30};
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i + 1));
    EXPECT_EQ(row["row"], i + 1);
    EXPECT_EQ(row["case"]["rateKind"], kinds[i]);
    EXPECT_EQ(row["case"]["rateValue"], values[i]);
    const std::vector<std::string>& fields = table[i + 2];
    ASSERT_EQ(fields.size(), 12u);
    const Json& encode = row["encode"];
    EXPECT_EQ(Trim(fields[4]), Format("%f", Value(encode["fps"])));
    EXPECT_EQ(Trim(fields[8]), Format("%f", Value(encode["bitrateKbps"])));
    EXPECT_EQ(Trim(fields[9]), row["case"]["shortName"].get<std::string>());
    if (i == 5) {
      // The missing clip: failed, with its reason, and no values to show.
      EXPECT_EQ(row["status"], "failed");
      EXPECT_NE(row["reason"].get<std::string>().find("encode: "), std::string::npos);
      EXPECT_TRUE(row["quality"].is_null());
      continue;
    }
    EXPECT_EQ(row["status"], "ok") << row["reason"];
    const Json& quality = row["quality"];
    ASSERT_TRUE(quality.is_object());
    EXPECT_EQ(quality["frames"], kFrames);
    EXPECT_EQ(encode["packetsEncoded"], kFrames);
    char line[256];
    std::snprintf(line, sizeof line, "PSNR Y:%.4f  U:%.4f  V:%.4f  Global:%.4f ",
                  Value(quality["psnr"]["y"]), Value(quality["psnr"]["u"]),
                  Value(quality["psnr"]["v"]), Value(quality["psnr"]["global"]));
    EXPECT_EQ(psnrLines[i], line);
    std::snprintf(line, sizeof line, "SSIM Y:%.5f  U:%.5f  V:%.5f  Global:%.5f ",
                  Value(quality["ssim"]["y"]), Value(quality["ssim"]["u"]),
                  Value(quality["ssim"]["v"]), Value(quality["ssim"]["global"]));
    EXPECT_EQ(ssimLines[i], line);
    std::snprintf(line, sizeof line, "psnr %f, ssim %f, fps %f, bitrate %f",
                  std::atof(Format("%.6f", Value(quality["psnr"]["y"])).c_str()),
                  std::atof(Format("%.6f", Value(quality["ssim"]["y"])).c_str()),
                  Value(encode["fps"]), Value(encode["bitrateKbps"]));
    EXPECT_EQ(rowLines[i], line);
    EXPECT_EQ(Trim(fields[5]), Format("%.6f", Value(quality["psnr"]["y"])));
    EXPECT_EQ(Trim(fields[6]), Format("%.6f", Value(quality["ssim"]["y"])));
    // The two weightings and the dB form, from the per-plane values.
    const double y = Value(quality["psnr"]["y"]), u = Value(quality["psnr"]["u"]),
                 v = Value(quality["psnr"]["v"]);
    EXPECT_DOUBLE_EQ(Value(quality["psnr"]["global611"]), (6 * y + u + v) / 8);
    EXPECT_DOUBLE_EQ(Value(quality["ssimDb"]["y"]),
                     -10 * std::log10(1 - Value(quality["ssim"]["y"])));
  }

  // The lossless row reads back with the documented strings.
  const Json& lossless = rows[3]["quality"];
  for (const char* plane : {"y", "u", "v"}) {
    EXPECT_EQ(lossless["psnr"][plane], "inf") << plane;
    EXPECT_EQ(lossless["psnrPooled"][plane], "inf") << plane;
    EXPECT_EQ(lossless["ssim"][plane], 1.0) << plane;
    EXPECT_EQ(lossless["ssimDb"][plane], "inf") << plane;
  }
  EXPECT_EQ(lossless["psnr"]["global"], "inf");
  EXPECT_EQ(lossless["psnr"]["global611"], "inf");
  // A lossy row's pooled PSNR is finite, near the mean of the frames' PSNRs.
  EXPECT_NEAR(Value(rows[2]["quality"]["psnrPooled"]["y"]), Value(rows[2]["quality"]["psnr"]["y"]),
              1.0);

  // The frames file: one line per compared frame, frames in order, means those of the sidecar.
  std::istringstream frames(ReadFile(root.File("result/s.xml.frames.csv")));
  std::string header;
  std::getline(frames, header);
  EXPECT_EQ(header.rfind("row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,", 0), 0u)
      << header;
  const std::map<std::string, size_t> columns = ColumnsOf(header);
  for (const char* name : {"ms_ssim", "xpsnr_y", "xpsnr_u", "xpsnr_v", "xpsnr", "ciede2000"}) {
    EXPECT_EQ(columns.count(name), 1u) << name;
  }
  std::map<int, std::vector<std::vector<std::string>>> byRow;
  for (std::string line; std::getline(frames, line);) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (line.back() == ',') fields.push_back("");
    ASSERT_EQ(fields.size(), columns.size()) << line;
    byRow[std::stoi(fields[0])].push_back(fields);
  }
  ASSERT_EQ(byRow.size(), 5u);  // the failed row has no frames
  const char* planes[] = {"y", "u", "v"};
  for (const auto& [rowNumber, lines] : byRow) {
    SCOPED_TRACE("frames of row " + std::to_string(rowNumber));
    const Json& quality = rows[rowNumber - 1]["quality"];
    ASSERT_EQ(lines.size(), static_cast<size_t>(kFrames));
    for (int column = 0; column < 6; ++column) {
      double sum = 0;
      for (size_t frame = 0; frame < lines.size(); ++frame) {
        EXPECT_EQ(lines[frame][1], std::to_string(frame));
        sum += std::strtod(lines[frame][3 + column].c_str(), nullptr);
      }
      const double mean = sum / static_cast<double>(lines.size());
      const double want = Value(quality[column < 3 ? "psnr" : "ssim"][planes[column % 3]]);
      if (std::isinf(want)) {
        EXPECT_EQ(mean, want) << column;
      } else {
        EXPECT_NEAR(mean, want, 1e-6) << column;  // each value rounded to 6 decimals
      }
    }
    const bool hasB = rows[rowNumber - 1]["encode"]["pictureB"] != 0;
    for (size_t frame = 0; frame < lines.size(); ++frame) {
      const std::string& type = lines[frame][2];
      if (hasB) {
        EXPECT_EQ(type, "") << frame;
      } else {
        EXPECT_TRUE(type == (frame == 0 ? "I" : "P") || (frame > 0 && type == "I")) << type;
      }
    }
  }
  // The rows without B pictures do show their types.
  EXPECT_EQ(rows[2]["encode"]["pictureB"], 0);
  EXPECT_EQ(byRow[3][0][2], "I");
  EXPECT_EQ(byRow[3][1][2], "P");
}

// The extra metrics end to end, rows in processes of their own (-jobs 2): the batch's -metrics
// and a case's metrics attribute add up, each value reaches the console, the sidecar and the
// per-frame file, and what a row did not measure stays "nan" in the sidecar and empty in the
// per-frame file.
TEST(ResultFilesE2e, ExtraMetricsReachEveryResultFile) {
  TempDir root;
  const std::string work = root.File("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/clips").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/configure").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("result").c_str(), 0755), 0);
  ASSERT_TRUE(
      testing_support::MakeTestSourceClip(work + "/clips/clip.yuv", kWidth, kHeight, kFrames));
  std::string withCiede = TestElement(100, 0, "preset=veryfast", "30");
  withCiede.insert(withCiede.find(" preset="), " metrics=\"ciede2000\"");
  WriteFile(work + "/configure/m.xml", "<?xml version=\"1.0\"?>\n<tests>\n" + withCiede +
                                           TestElement(100, 0, "preset=veryfast", "36") +
                                           "</tests>\n");

  const ProcessResult refused = RunProgram(testing_support::BinaryFolder() + "zrharness",
                                           {"-compare", "-metrics", "no-such-metric"}, work, 60);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("-metrics takes a list of metrics"), std::string::npos) << refused.out;
  EXPECT_FALSE(testing_support::FileExists(root.File("result/m.xml.json")));

  const ProcessResult run = RunProgram(testing_support::BinaryFolder() + "zrharness",
                                       {"-compare", "-jobs", "2", "-metrics", "xpsnr"}, work, 600);
  EXPECT_EQ(LinesStartingWith(run.out, "XPSNR Y:").size(), 2u) << run.out;
  EXPECT_EQ(LinesStartingWith(run.out, "CIEDE2000:").size(), 1u) << run.out;
  EXPECT_TRUE(LinesStartingWith(run.out, "MS-SSIM:").empty());

  const Json rows = Json::parse(ReadFile(root.File("result/m.xml.json")))["rows"];
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["case"]["metrics"], "xpsnr,ciede2000");
  EXPECT_EQ(rows[1]["case"]["metrics"], "xpsnr");
  for (int r = 0; r < 2; ++r) {
    const Json& q = rows[r]["quality"];
    EXPECT_GT(Value(q["xpsnr"]["y"]), 20) << r;
    EXPECT_NEAR(Value(q["xpsnr"]["combined"]),
                (4 * Value(q["xpsnr"]["y"]) + Value(q["xpsnr"]["u"]) + Value(q["xpsnr"]["v"])) / 6,
                1e-9);
    EXPECT_TRUE(std::isnan(Value(q["msSsim"])));
  }
  EXPECT_GT(Value(rows[0]["quality"]["ciede2000"]), 0);
  EXPECT_TRUE(std::isnan(Value(rows[1]["quality"]["ciede2000"])));
  // The higher QP costs XPSNR.
  EXPECT_GT(Value(rows[0]["quality"]["xpsnr"]["y"]), Value(rows[1]["quality"]["xpsnr"]["y"]));

  std::istringstream frames(ReadFile(root.File("result/m.xml.frames.csv")));
  std::string line;
  std::getline(frames, line);
  std::map<std::string, size_t> column = ColumnsOf(line);
  int counted[2] = {0, 0};
  while (std::getline(frames, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (line.back() == ',') fields.push_back("");
    ASSERT_EQ(fields.size(), column.size()) << line;
    const int row = std::stoi(fields[0]);
    ASSERT_TRUE(row == 1 || row == 2) << line;
    ++counted[row - 1];
    EXPECT_EQ(fields[column["ms_ssim"]], "") << line;  // not asked for
    EXPECT_NE(fields[column["xpsnr"]], "") << line;
    EXPECT_EQ(fields[column["ciede2000"]].empty(), row == 2) << line;  // the first case only
  }
  EXPECT_EQ(counted[0], kFrames);
  EXPECT_EQ(counted[1], kFrames);
}

// VMAF end to end on real x264 rows: without its model a row fails before it is encoded, with
// one message that says where the harness looked (and -compare's check says it first); with the
// published models (the shared reference folder) vmaf, vmaf-neg and psnr-hvs reach the console,
// the sidecar and the per-frame file, and the row key follows the model's content: the same
// models reuse the rows, a changed model measures them again.
TEST(ResultFilesE2e, VmafRowsReadTheirModelsAndReachEveryResultFile) {
  TempDir root;
  const std::string work = root.File("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/clips").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work + "/configure").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("result").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(root.File("models").c_str(), 0755), 0);
  ASSERT_TRUE(
      testing_support::MakeTestSourceClip(work + "/clips/clip.yuv", kWidth, kHeight, kFrames));
  WriteFile(work + "/configure/v.xml", "<?xml version=\"1.0\"?>\n<tests>\n" +
                                           TestElement(100, 0, "preset=veryfast", "24;40") +
                                           "</tests>\n");
  const std::string zrharness = testing_support::BinaryFolder() + "zrharness";
  const std::string models = root.File("models");
  const std::vector<std::string> metrics = {"-metrics", "vmaf,vmaf-neg,psnr-hvs"};
  auto compare = [&](const std::string& folder) {
    std::vector<std::string> args = {"-compare", "-jobs", "2"};
    args.insert(args.end(), metrics.begin(), metrics.end());
    args.insert(args.end(), {"-vmaf-models", folder});
    return RunProgram(zrharness, args, work, 600);
  };
  testing_support::ScopedEnv noModels("ZR_VMAF_MODELS", "");

  // No model in the folder (nor, on this machine, in libvmaf's install folders).
  if (!testing_support::FileExists("/usr/local/share/model/vmaf_v0.6.1.json") &&
      !testing_support::FileExists("/usr/share/model/vmaf_v0.6.1.json")) {
    const ProcessResult missing = compare(models);
    const std::string message =
        "the case's metrics cannot be measured: VMAF model "
        "vmaf_v0.6.1.json not found; looked in " +
        models + ", /usr/local/share/model, /usr/share/model";
    EXPECT_EQ(LinesStartingWith(missing.out, "Row failed: clips/clip.yuv QP").size(), 2u)
        << missing.out;
    EXPECT_NE(missing.out.find(message), std::string::npos) << missing.out;
    EXPECT_NE(missing.err.find("-metrics: VMAF model vmaf_v0.6.1.json not found"),
              std::string::npos)
        << missing.err;
    EXPECT_TRUE(LinesStartingWith(missing.out, "VMAF:").empty()) << missing.out;
    EXPECT_EQ(missing.out.find("Create encoder"), std::string::npos) << "encoded: " << missing.out;
    const Json failed = Json::parse(ReadFile(root.File("result/v.xml.json")))["rows"];
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0]["status"], "failed");
  }

  const std::string shared = ZR_VMAF_REFERENCE_DIR;
  if (!testing_support::FileExists(shared + "/vmaf_v0.6.1.json")) {
    GTEST_SKIP() << "\n*** VMAF MODELS ABSENT: " << shared
                 << " has no vmaf_v0.6.1.json; the measured half of this test is SKIPPED ***\n";
  }
  for (const char* name : {"vmaf_v0.6.1.json", "vmaf_v0.6.1neg.json"}) {
    WriteFile(models + "/" + name, ReadFile(shared + "/" + name));
  }
  const ProcessResult run = compare(models);
  EXPECT_EQ(LinesStartingWith(run.out, "VMAF:").size(), 2u) << run.out;
  EXPECT_EQ(LinesStartingWith(run.out, "VMAF NEG:").size(), 2u) << run.out;
  EXPECT_EQ(LinesStartingWith(run.out, "PSNR-HVS Y:").size(), 2u) << run.out;
  const Json rows = Json::parse(ReadFile(root.File("result/v.xml.json")))["rows"];
  ASSERT_EQ(rows.size(), 2u);
  for (int r = 0; r < 2; ++r) {
    const Json& q = rows[r]["quality"];
    EXPECT_EQ(rows[r]["status"], "ok") << r;
    EXPECT_GT(Value(q["vmaf"]), 10) << r;
    EXPECT_LE(Value(q["vmaf"]), 100) << r;
    // The gain limits only take from the score.
    EXPECT_LE(Value(q["vmafNeg"]), Value(q["vmaf"]) + 1e-9) << r;
    EXPECT_GT(Value(q["psnrHvs"]["combined"]), 20) << r;
    EXPECT_TRUE(std::isnan(Value(q["vmaf4k"]))) << r;
  }
  // The higher QP costs VMAF.
  EXPECT_GT(Value(rows[0]["quality"]["vmaf"]), Value(rows[1]["quality"]["vmaf"]));

  // Per frame: the scores whose mean is the row's, PSNR-HVS's four columns.
  std::istringstream frames(ReadFile(root.File("result/v.xml.frames.csv")));
  std::string line;
  std::getline(frames, line);
  const std::map<std::string, size_t> column = ColumnsOf(line);
  for (const char* name :
       {"vmaf", "vmaf_neg", "vmaf_4k", "psnr_hvs_y", "psnr_hvs_cb", "psnr_hvs_cr", "psnr_hvs"}) {
    ASSERT_EQ(column.count(name), 1u) << name;
  }
  double sum[2] = {0, 0};
  while (std::getline(frames, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (line.back() == ',') fields.push_back("");
    ASSERT_EQ(fields.size(), column.size()) << line;
    const int row = std::stoi(fields[0]);
    ASSERT_TRUE(row == 1 || row == 2) << line;
    sum[row - 1] += std::stod(fields[column.at("vmaf")]);
    EXPECT_NE(fields[column.at("vmaf_neg")], "") << line;
    EXPECT_EQ(fields[column.at("vmaf_4k")], "") << line;  // not asked for
    for (const char* name : {"psnr_hvs_y", "psnr_hvs_cb", "psnr_hvs_cr", "psnr_hvs"}) {
      EXPECT_NE(fields[column.at(name)], "") << line;
    }
  }
  for (int r = 0; r < 2; ++r) {
    EXPECT_NEAR(sum[r] / kFrames, Value(rows[r]["quality"]["vmaf"]), 1e-6) << r;
  }

  // The same models: both rows reused. A changed model (the same scores, other bytes): measured
  // again.
  const ProcessResult again = compare(models);
  EXPECT_EQ(again.out.find("Create encoder"), std::string::npos) << again.out;
  EXPECT_EQ(LinesStartingWith(again.out, "row ").size(), 2u) << again.out;  // "row 1 ... reused"
  WriteFile(models + "/vmaf_v0.6.1.json", ReadFile(shared + "/vmaf_v0.6.1.json") + "\n");
  const ProcessResult changed = compare(models);
  EXPECT_EQ(LinesStartingWith(changed.out, "VMAF:").size(), 2u) << changed.out;
  const Json measured = Json::parse(ReadFile(root.File("result/v.xml.json")))["rows"];
  EXPECT_EQ(measured[0]["reused"], false);
  EXPECT_EQ(Value(measured[0]["quality"]["vmaf"]), Value(rows[0]["quality"]["vmaf"]));
}

}  // namespace
