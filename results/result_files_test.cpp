// The result files beside the table, on made-up rows: the sidecar's schema and values (read back
// with a JSON library), the spelling of infinite and not-a-number values, failed rows, text that
// is not UTF-8, a run that stops midway, stale files; the per-frame file's lines and picture
// types.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/video_encoder.h"
#include "metric/metric_table.h"
#include "platform/files.h"
#include "results/csv_table_writer.h"
#include "results/frames_csv_writer.h"
#include "results/json_sidecar_writer.h"
#include "results/result_writers.h"
#include "results/row_values.h"
#include "tests/test_support.h"

using namespace results;

namespace {

// The per-frame file's columns of the extra metrics, each after a comma, from the metric table
// (the written ones: a name beginning with '.' is kept for the pooling only), and as many empty
// cells, which a row that measured none of them holds.
std::string ExtraColumns() {
  std::string columns;
  for (const metric::Metric& m : metric::kMetrics) {
    for (int k = 0; k < m.frameValueCount; ++k) {
      if (m.frameValues[k][0] != '.') columns += std::string(",") + m.frameValues[k];
    }
  }
  return columns;
}
std::string NoExtraValues() {
  const std::string columns = ExtraColumns();
  return std::string(static_cast<size_t>(std::count(columns.begin(), columns.end(), ',')), ',');
}

using Json = nlohmann::json;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

config::TestCase MakeCase() {
  config::TestCase rowCase;
  rowCase.inputFile = "clips/a.yuv";
  rowCase.encoderId = 100;
  rowCase.width = 352;
  rowCase.height = 288;
  rowCase.fps = 30;
  rowCase.frameCount = 3;
  rowCase.rcMode = 2;
  rowCase.bitrate = 300;
  rowCase.preset = "veryfast";
  rowCase.optstring = "preset=veryfast";
  return rowCase;
}

quality::FrameQuality Frame(double psnrY, double psnrU, double psnrV, double ssimY, double ssimU,
                            double ssimV) {
  return quality::FrameQuality{{psnrY, psnrU, psnrV}, {ssimY, ssimU, ssimV}, {0, 0, 0}, {}};
}

// A measured row of three frames, I P P in output order.
RowResult MeasuredRow() {
  RowResult result;
  result.ok = true;
  encode::EncodeResult& encode = result.encode;
  encode.ok = encode.finished = true;
  encode.picturesAccepted = encode.packetsEncoded = 3;
  encode.pictureI = 1;
  encode.pictureP = 2;
  encode.bytes = 12345;
  encode.wallMs = 120.5;
  encode.cpuMs = 480.25;
  encode.fps = 24.896265560165975;
  encode.cpuFps = 6.246746486205101;
  encode.bitrateKbps = 987.6543210123;
  encode.packetTypes = {kFrameTypeKey, kFrameTypeP, kFrameTypeP};
  quality::QualityResult& quality = result.quality;
  quality.ok = true;
  quality.framesDecoded = quality.framesCompared = 3;
  quality.frames = {Frame(40.0, 42.0, 43.0, 0.98, 0.97, 0.96),
                    Frame(41.0, 43.0, 44.0, 0.99, 0.98, 0.97),
                    Frame(39.1, 41.2, 42.3, 0.97, 0.96, 0.95)};
  quality.psnr[0] = 40.0333333333333;
  quality.psnr[1] = 42.0666666666667;
  quality.psnr[2] = 43.1;
  quality.ssim[0] = 0.98;
  quality.ssim[1] = 0.97;
  quality.ssim[2] = 0.96;
  quality.globalPsnr = (4 * quality.psnr[0] + quality.psnr[1] + quality.psnr[2]) / 6;
  quality.globalSsim = (4 * quality.ssim[0] + quality.ssim[1] + quality.ssim[2]) / 6;
  quality.pooledPsnr[0] = 39.9;
  quality.pooledPsnr[1] = 41.9;
  quality.pooledPsnr[2] = 43.0;
  return result;
}

// The numbers of a sidecar field: a number, or one of the three strings for non-finite values.
double Value(const Json& field) {
  if (field.is_number()) return field.get<double>();
  const std::string text = field.get<std::string>();
  if (text == "inf") return kInf;
  if (text == "-inf") return -kInf;
  if (text == "nan") return kNan;
  ADD_FAILURE() << "not a number: " << field.dump();
  return 0;
}

class ResultFilesTest : public ::testing::Test {
 protected:
  std::string Json_() const { return dir_.File("t.xml.json"); }
  std::string Frames() const { return dir_.File("t.xml.frames.csv"); }

  // Runs the two writers over rows and returns the parsed sidecar.
  Json WriteRows(const std::vector<config::TestCase>& cases, const std::vector<RowPlan>& plans,
                 const std::vector<RowResult>& results) {
    JsonSidecarWriter sidecar(Json_(), "t.xml");
    FramesCsvWriter frames(Frames());
    EXPECT_TRUE(sidecar.Begin());
    EXPECT_TRUE(frames.Begin());
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_TRUE(sidecar.Write(cases[i], plans[i], results[i]));
      EXPECT_TRUE(frames.Write(cases[i], plans[i], results[i]));
    }
    EXPECT_TRUE(sidecar.End());
    EXPECT_TRUE(frames.End());
    return Json::parse(ReadFile(Json_()));
  }

  TempDir dir_;
};

TEST_F(ResultFilesTest, SidecarHoldsEveryFieldOfTheRowAndReadsBackExactly) {
  config::TestCase qpCase = MakeCase();
  qpCase.encoderId = 101;
  qpCase.rcMode = 0;
  qpCase.curQP = 30;
  const RowResult measured = MeasuredRow();
  const Json document =
      WriteRows({MakeCase(), qpCase}, {{0, RateKind::kBitrate, 300}, {1, RateKind::kQp, 30}},
                {measured, measured});
  EXPECT_EQ(document["format"], "zrharness-rows");
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["config"], "t.xml");
  ASSERT_EQ(document["rows"].size(), 2u);

  const Json& row = document["rows"][0];
  EXPECT_EQ(row["row"], 1);
  EXPECT_EQ(row["case"], Json::parse(R"({"clip": "clips/a.yuv", "width": 352, "height": 288,
      "frameCount": 3, "fps": 30, "fpsNum": 0, "fpsDen": 0, "pixfmt": "", "encoderId": 100,
      "encoder": "Libx264 Codec", "shortName": "X264", "preset": "veryfast",
      "optstring": "preset=veryfast", "rcMode": 2, "threads": 0, "metrics": "", "colormatrix": "",
      "colorrange": "", "rateKind": "bitrate",
      "rateValue": 300, "scale": 1.0, "encodedWidth": 0, "encodedHeight": 0})"));
  EXPECT_EQ(row["status"], "ok");
  EXPECT_EQ(row["reason"], "");
  const Json& encode = row["encode"];
  EXPECT_EQ(encode["picturesAccepted"], 3);
  EXPECT_EQ(encode["picturesRefused"], 0);
  EXPECT_EQ(encode["packetsEncoded"], 3);
  EXPECT_EQ(encode["packetsEmpty"], 0);
  EXPECT_EQ(encode["pictureI"], 1);
  EXPECT_EQ(encode["pictureIntra"], 0);
  EXPECT_EQ(encode["pictureP"], 2);
  EXPECT_EQ(encode["pictureB"], 0);
  EXPECT_EQ(encode["bytes"], 12345);
  // Doubles read back to the same bits.
  EXPECT_EQ(encode["bitrateKbps"].get<double>(), measured.encode.bitrateKbps);
  EXPECT_EQ(encode["wallMs"].get<double>(), 120.5);
  EXPECT_EQ(encode["cpuMs"].get<double>(), 480.25);
  EXPECT_EQ(encode["fps"].get<double>(), measured.encode.fps);
  EXPECT_EQ(encode["cpuFps"].get<double>(), measured.encode.cpuFps);

  const Json& quality = row["quality"];
  const quality::QualityResult& q = measured.quality;
  EXPECT_EQ(quality["frames"], 3);
  EXPECT_EQ(quality["framesDecoded"], 3);
  EXPECT_EQ(Value(quality["psnr"]["y"]), q.psnr[0]);
  EXPECT_EQ(Value(quality["psnr"]["u"]), q.psnr[1]);
  EXPECT_EQ(Value(quality["psnr"]["v"]), q.psnr[2]);
  EXPECT_EQ(Value(quality["psnr"]["global"]), q.globalPsnr);
  EXPECT_DOUBLE_EQ(Value(quality["psnr"]["global611"]),
                   (6 * q.psnr[0] + q.psnr[1] + q.psnr[2]) / 8);
  EXPECT_EQ(Value(quality["psnrPooled"]["y"]), 39.9);
  EXPECT_EQ(Value(quality["psnrPooled"]["u"]), 41.9);
  EXPECT_EQ(Value(quality["psnrPooled"]["v"]), 43.0);
  EXPECT_EQ(Value(quality["ssim"]["y"]), 0.98);
  EXPECT_EQ(Value(quality["ssim"]["u"]), 0.97);
  EXPECT_EQ(Value(quality["ssim"]["v"]), 0.96);
  EXPECT_EQ(Value(quality["ssim"]["global"]), q.globalSsim);
  EXPECT_NEAR(Value(quality["ssimDb"]["y"]), 16.9897, 1e-4);  // -10 log10(0.02)
  EXPECT_NEAR(Value(quality["ssimDb"]["u"]), 15.2288, 1e-4);
  EXPECT_NEAR(Value(quality["ssimDb"]["v"]), 13.9794, 1e-4);
  EXPECT_DOUBLE_EQ(Value(quality["ssimDb"]["global"]), -10 * std::log10(1 - q.globalSsim));

  const Json& second = document["rows"][1];
  EXPECT_EQ(second["row"], 2);
  EXPECT_EQ(second["case"]["encoder"], "Libx265 Codec");
  EXPECT_EQ(second["case"]["shortName"], "TK265");
  EXPECT_EQ(second["case"]["rateKind"], "qp");
  EXPECT_EQ(second["case"]["rateValue"], 30);
  EXPECT_EQ(second["case"]["rcMode"], 0);

  // Keys in the documented order, one row to a line.
  const std::string text = ReadFile(Json_());
  EXPECT_EQ(
      text.rfind(R"({"format":"zrharness-rows","version":1,"config":"t.xml","provenance":{)", 0),
      0u)
      << text;
  EXPECT_NE(text.find("},\"rows\":[\n{\"row\":1,\"case\":{\"clip\":"), std::string::npos) << text;
  EXPECT_NE(text.find("\"status\":\"ok\",\"reason\":\"\",\"bitstreamSha256\":\"\",\"rowKey\":\"\","
                      "\"reused\":false,\"encode\":{\"picturesAccepted\":3"),
            std::string::npos);
  // The rows' closing bracket, then the end time, "YYYY-MM-DDTHH:MM:SSZ".
  EXPECT_EQ(text.rfind("\n],\"endTime\":\""), text.size() - 37) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "Z\"}\n");
}

TEST_F(ResultFilesTest, NonFiniteValuesAreTheDocumentedStrings) {
  RowResult lossless = MeasuredRow();
  quality::QualityResult& q = lossless.quality;
  for (int plane = 0; plane < 3; ++plane) {
    q.psnr[plane] = kInf;
    q.pooledPsnr[plane] = kInf;
    q.ssim[plane] = 1.0;
  }
  q.ssim[2] = -kNan;  // a plane too small for one SSIM window; printf would say "-nan"
  q.pooledPsnr[1] = -kInf;
  q.globalPsnr = kInf;
  q.globalSsim = 1.0;
  const Json document = WriteRows({MakeCase()}, {{0, RateKind::kQp, 0}}, {lossless});
  const Json& quality = document["rows"][0]["quality"];
  EXPECT_EQ(quality["psnr"], Json::parse(R"({"y": "inf", "u": "inf", "v": "inf",
      "global": "inf", "global611": "inf"})"));
  EXPECT_EQ(quality["psnrPooled"], Json::parse(R"({"y": "inf", "u": "-inf", "v": "inf"})"));
  // Spelled as the table and the console print them: the sign of a not-a-number is kept.
  EXPECT_EQ(quality["ssim"], Json::parse(R"({"y": 1.0, "u": 1.0, "v": "-nan", "global": 1.0})"));
  EXPECT_EQ(quality["ssimDb"],
            Json::parse(R"({"y": "inf", "u": "inf", "v": "-nan", "global": "inf"})"));
  q.ssim[2] = kNan;
  const Json positive = WriteRows({MakeCase()}, {{0, RateKind::kQp, 0}}, {lossless});
  EXPECT_EQ(positive["rows"][0]["quality"]["ssim"]["v"], "nan");
  EXPECT_EQ(ReadFile(Json_()).find("null"), std::string::npos);
}

TEST_F(ResultFilesTest, FailedRowsAreWrittenWithStatusReasonAndOnlyTheirOwnValues) {
  // The encode failed: whatever was measured may be of another row's bitstream.
  RowResult encodeFailed = MeasuredRow();
  encodeFailed.ok = false;
  encodeFailed.reason = "encode: the input file cannot be opened";
  encodeFailed.encode.ok = false;
  // Encoded and measured, but a frame short: the values are this row's own.
  RowResult short1 = MeasuredRow();
  short1.ok = false;
  short1.reason = "quality: the decoder gave 2 frames for 3 encoded pictures";
  short1.quality.framesDecoded = 2;
  // The decoder failed: nothing measured.
  RowResult decodeFailed = MeasuredRow();
  decodeFailed.ok = false;
  decodeFailed.reason = "quality: the decoder ffmpeg failed with status 1";
  decodeFailed.quality.ok = false;
  const config::TestCase rowCase = MakeCase();
  const RowPlan plan{0, RateKind::kBitrate, 300};
  const Json document = WriteRows({rowCase, rowCase, rowCase, rowCase}, {plan, plan, plan, plan},
                                  {encodeFailed, short1, decodeFailed, MeasuredRow()});
  const Json& rows = document["rows"];
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["status"], "failed");
  EXPECT_EQ(rows[0]["reason"], "encode: the input file cannot be opened");
  EXPECT_TRUE(rows[0]["quality"].is_null());
  EXPECT_EQ(rows[0]["encode"]["packetsEncoded"], 3);
  EXPECT_EQ(rows[1]["status"], "failed");
  EXPECT_EQ(rows[1]["reason"], short1.reason);
  EXPECT_EQ(rows[1]["quality"]["framesDecoded"], 2);
  EXPECT_TRUE(rows[2]["quality"].is_null());
  EXPECT_EQ(rows[3]["status"], "ok");

  // Per-frame lines only for rows with values; the row numbers stay those of the sidecar.
  std::istringstream lines(ReadFile(Frames()));
  std::string line;
  std::vector<std::string> rowColumn;
  std::getline(lines, line);
  while (std::getline(lines, line)) rowColumn.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(rowColumn, std::vector<std::string>({"2", "2", "2", "4", "4", "4"}));
}

TEST_F(ResultFilesTest, TextThatIsNotUtf8IsKeptByteForByteNotRefused) {
  config::TestCase rowCase = MakeCase();
  rowCase.preset = "fast\xff\xfe";
  rowCase.inputFile = "clips/\xc3(.yuv";
  rowCase.optstring = "caf\xc3\xa9";  // UTF-8: a plain string
  const Json document = WriteRows({rowCase}, {{0, RateKind::kBitrate, 300}}, {MeasuredRow()});
  ASSERT_EQ(document["rows"].size(), 1u);
  EXPECT_EQ(document["rows"][0]["case"]["preset"], Json::parse(R"({"hex": "66617374fffe"})"));
  EXPECT_EQ(document["rows"][0]["case"]["clip"],
            Json::parse(R"({"hex": "636c6970732fc3282e797576"})"));
  EXPECT_EQ(document["rows"][0]["case"]["optstring"], "caf\xc3\xa9");
}

TEST_F(ResultFilesTest, ARunThatStopsMidwayLeavesAClearlyPartialFileOfWholeRows) {
  {
    // Once the decoder has said its version (asked beside the first rows), each row goes to the
    // disk as it is written.
    Provenance answered;
    CompleteProvenance(&answered);
    JsonSidecarWriter sidecar(Json_(), "t.xml");
    ASSERT_TRUE(sidecar.Begin());
    ASSERT_TRUE(sidecar.Write(MakeCase(), {0, RateKind::kBitrate, 300}, MeasuredRow()));
    ASSERT_TRUE(sidecar.Write(MakeCase(), {0, RateKind::kBitrate, 800}, MeasuredRow()));
    // Read while the batch runs: both rows are on disk.
    const std::string during = ReadFile(Json_());
    EXPECT_FALSE(Json::accept(during));
    std::istringstream lines(during);
    std::string line;
    std::getline(lines, line);
    std::vector<int> rateValues;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == ',') line.pop_back();
      rateValues.push_back(Json::parse(line)["case"]["rateValue"]);
    }
    EXPECT_EQ(rateValues, std::vector<int>({300, 800}));
  }  // no End: the writer is gone as in a run that died
  EXPECT_FALSE(Json::accept(ReadFile(Json_())));
}

TEST_F(ResultFilesTest, BeginReplacesStaleFilesAndSaysWhenItCannotCreateThem) {
  WriteFile(Json_(), "stale");
  WriteFile(Frames(), "stale");
  {
    JsonSidecarWriter sidecar(Json_(), "t.xml");
    FramesCsvWriter frames(Frames());
    ASSERT_TRUE(sidecar.Begin());
    ASSERT_TRUE(frames.Begin());
    EXPECT_TRUE(sidecar.End());
    EXPECT_TRUE(frames.End());
  }
  const Json empty = Json::parse(ReadFile(Json_()));
  EXPECT_EQ(empty["config"], "t.xml");
  EXPECT_EQ(empty["rows"], Json::array());
  EXPECT_EQ(ReadFile(Frames()), "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v" +
                                    ExtraColumns() + ",scale,encodedWidth,encodedHeight\n");

  const std::string missing = dir_.File("no/such/folder/t.xml");
  JsonSidecarWriter sidecar(missing + ".json", "t.xml");
  FramesCsvWriter frames(missing + ".frames.csv");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sidecar.Begin());
  EXPECT_FALSE(frames.Begin());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cannot open file " + missing +
                ".json! (No such file or directory)\ncannot open file " + missing +
                ".frames.csv! (No such file or directory)\n");
}

TEST_F(ResultFilesTest, FramesFileHasOneLinePerFrameWithTypesOnlyWhereOrderIsKnown) {
  RowResult noB = MeasuredRow();
  noB.encode.packetTypes = {kFrameTypeKey, kFrameTypeI, kFrameTypeP};
  noB.quality.frames[1].psnr[0] = kInf;
  noB.quality.frames[2].ssim[2] = -kNan;
  RowResult withB = MeasuredRow();  // output order I P B: display order unknown
  withB.encode.packetTypes = {kFrameTypeKey, kFrameTypeP, kFrameTypeB};
  withB.encode.pictureB = 1;
  withB.encode.pictureP = 1;
  RowResult fewerPackets = MeasuredRow();  // fewer packets than frames: no match
  fewerPackets.encode.packetTypes = {kFrameTypeKey, kFrameTypeP};
  const config::TestCase rowCase = MakeCase();
  const RowPlan plan{0, RateKind::kBitrate, 300};
  WriteRows({rowCase, rowCase, rowCase}, {plan, plan, plan}, {noB, withB, fewerPackets});
  EXPECT_EQ(ReadFile(Frames()),
            // No extra metric was measured: their columns are empty.
            "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v" + ExtraColumns() +
                ",scale,encodedWidth,encodedHeight\n" +
                "1,0,I,40.000000,42.000000,43.000000,0.980000,0.970000,0.960000" + NoExtraValues() +
                ",1,0,0\n" + "1,1,i,inf,43.000000,44.000000,0.990000,0.980000,0.970000" +
                NoExtraValues() + ",1,0,0\n" +
                "1,2,P,39.100000,41.200000,42.300000,0.970000,0.960000,nan" + NoExtraValues() +
                ",1,0,0\n" + "2,0,,40.000000,42.000000,43.000000,0.980000,0.970000,0.960000" +
                NoExtraValues() + ",1,0,0\n" +
                "2,1,,41.000000,43.000000,44.000000,0.990000,0.980000,0.970000" + NoExtraValues() +
                ",1,0,0\n" + "2,2,,39.100000,41.200000,42.300000,0.970000,0.960000,0.950000" +
                NoExtraValues() + ",1,0,0\n" +
                "3,0,,40.000000,42.000000,43.000000,0.980000,0.970000,0.960000" + NoExtraValues() +
                ",1,0,0\n" + "3,1,,41.000000,43.000000,44.000000,0.990000,0.980000,0.970000" +
                NoExtraValues() + ",1,0,0\n" +
                "3,2,,39.100000,41.200000,42.300000,0.970000,0.960000,0.950000" + NoExtraValues() +
                ",1,0,0\n");
}

TEST(FrameValueText, SpellsEveryValueOneWay) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0, "0.000000"}, {40.1234565, "40.123457"}, {-0.5, "-0.500000"},
               {kInf, "inf"},     {-kInf, "-inf"},           {kNan, "nan"},
               {-kNan, "nan"},    {1e300, nullptr}};
  for (const auto& c : cases) {
    if (c.text == nullptr) {
      EXPECT_EQ(FrameValueText(c.value).size(), 301u + 7u);  // whole, not cut
    } else {
      EXPECT_EQ(FrameValueText(c.value), c.text) << c.value;
    }
  }
}

TEST(MakeResultWriters, PutsTheSidecarAndFramesFileBesideTheTable) {
  TempDir dir;
  ResultWriters results = MakeResultWriters("configure/t.xml", dir.File("t.xml.csv"));
  const std::vector<std::unique_ptr<RowWriter>>& writers = results.writers;
  ASSERT_EQ(writers.size(), 4u);
  for (const auto& writer : writers) ASSERT_TRUE(writer->Begin());
  for (const auto& writer : writers) {
    EXPECT_TRUE(writer->Write(MakeCase(), {0, RateKind::kBitrate, 300}, MeasuredRow()));
  }
  for (const auto& writer : writers) EXPECT_TRUE(writer->End());
  // The writers fill the partial files; the batch moves them over the final names.
  ASSERT_EQ(results.files.size(), 4u);
  EXPECT_TRUE(CommitResultFiles(results.files, nullptr, nullptr));
  // The row kept no crops (it has no decode): the crops file says so for its row.
  EXPECT_EQ(ReadFile(dir.File("t.xml.crops")), "zrharness-crops 1\n1 - none taken\n");
  EXPECT_TRUE(FileExists(dir.File("t.xml.csv")));
  EXPECT_FALSE(FileExists(dir.File("t.xml.json.partial")));
  EXPECT_EQ(Json::parse(ReadFile(dir.File("t.xml.json")))["config"], "t.xml");
  EXPECT_EQ(Json::parse(ReadFile(dir.File("t.xml.json")))["rows"].size(), 1u);
  EXPECT_NE(ReadFile(dir.File("t.xml.frames.csv")).find("\n1,2,P,"), std::string::npos);
}

// The sync the writers are given here: it records the files it was called on, by the path
// their descriptor names, and skips the sync itself, or makes it fail.
class RecordingSync : public platform::FileSync {
 public:
  explicit RecordingSync(bool fail = false) : fail_(fail) {}

  bool Sync(std::FILE* file, std::string* reason) const override {
    std::fflush(file);
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fileno(file));
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0) synced_.insert(std::string(target, static_cast<size_t>(length)));
    if (fail_ && reason != nullptr) *reason = "Input/output error";
    return !fail_;
  }

  const std::set<std::string>& synced() const { return synced_; }

 private:
  bool fail_;
  mutable std::set<std::string> synced_;
};

// Every result file is on the disk before it replaces the previous one: each writer's End syncs
// its own file, and a failed sync is a failed file.
TEST(ResultWriterFiles, EveryFileIsSyncedBeforeItIsCommittedAndAFailedSyncIsSaid) {
  TempDir dir;
  const RecordingSync recording;
  ResultWriters results =
      MakeResultWriters("configure/t.xml", dir.File("t.xml.csv"), Provenance(), recording);
  for (const auto& writer : results.writers) ASSERT_TRUE(writer->Begin());
  for (const auto& writer : results.writers) {
    EXPECT_TRUE(writer->Write(MakeCase(), {0, RateKind::kBitrate, 300}, MeasuredRow()));
  }
  std::set<std::string> partials;
  for (const ResultFile& file : results.files) partials.insert(file.partialPath);
  for (const auto& writer : results.writers) EXPECT_TRUE(writer->End());
  EXPECT_EQ(recording.synced(), partials);

  const RecordingSync failing(true);
  CsvTableWriter table(dir.File("u.xml.csv.partial"), failing);
  ASSERT_TRUE(table.Begin());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(table.End());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cannot write file " + dir.File("u.xml.csv.partial") + "! (Input/output error)\n");
}

// A symbolic link planted at a partial name (pointing at a file of someone else's) is removed,
// never written through; the file outside keeps its content and the results are whole.
TEST(ResultWriterFiles, ALinkAtAPartialNameIsNeverWrittenThrough) {
  TempDir dir;
  TempDir outside;
  ResultWriters results = MakeResultWriters("configure/t.xml", dir.File("t.xml.csv"));
  for (const ResultFile& file : results.files) {
    const std::string target = outside.File(file.partialPath.substr(dir.path().size()));
    WriteFile(target, "precious");
    ASSERT_EQ(symlink(target.c_str(), file.partialPath.c_str()), 0);
  }
  for (const auto& writer : results.writers) ASSERT_TRUE(writer->Begin());
  for (const auto& writer : results.writers) {
    EXPECT_TRUE(writer->Write(MakeCase(), {0, RateKind::kBitrate, 300}, MeasuredRow()));
  }
  for (const auto& writer : results.writers) EXPECT_TRUE(writer->End());
  ASSERT_TRUE(CommitResultFiles(results.files, nullptr, nullptr));
  for (const ResultFile& file : results.files) {
    EXPECT_EQ(ReadFile(outside.File(file.partialPath.substr(dir.path().size()))), "precious");
    EXPECT_TRUE(platform::IsSoleRegularFile(file.path)) << file.path;
  }
  EXPECT_EQ(Json::parse(ReadFile(dir.File("t.xml.json")))["rows"].size(), 1u);
}

// The first write is where a full result folder shows: the table's Begin writes and flushes the
// header and says why it failed, before any row runs. A file-size limit of 0 stands in for the
// full disk (the write fails the same way; the reason is the system's own).
TEST(ResultWriterFiles, TheTablesBeginSaysAFailedFirstWriteWithTheReason) {
  TempDir dir;
  const std::string path = dir.File("t.xml.csv.partial");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  CsvTableWriter table(path);
  testing::internal::CaptureStdout();
  const bool begun = table.Begin();
  // The message waits in the buffer of the captured output, which is a file under the limit too.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(begun);
  EXPECT_EQ(out, "cannot write file " + path + "! (File too large)\n");
}

}  // namespace
