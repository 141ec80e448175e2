// Every field of every record of a row, each with a value of its own (infinities, both signs of
// not-a-number, the largest and smallest doubles, negative zero, texts that are not UTF-8), through
// each way a row travels: the row process's request and report, and the JSON sidecar read back
// by zrreport's reader. The records are filled and compared member by member by hand, not through
// the field tables, so a field the tables lose or read under another key shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "metric/metric_table.h"
#include "results/json_fields.h"
#include "results/json_sidecar_writer.h"
#include "results/provenance.h"
#include "results/record_schema.h"
#include "results/result_reader.h"
#include "results/row_record.h"
#include "results/sidecar_row.h"
#include "tests/test_support.h"

using namespace results;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The same double: the same bits, or both not-a-number with the same sign (the payload of a
// not-a-number is not kept: nothing prints it).
bool SameDouble(double a, double b) {
  // Not-a-number is handled before the bytes are compared, since two of them may differ in payload
  // and still pass here. The sign is kept in the comparison because the records hold both kinds.
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  // Comparing bytes tells 0.0 from -0.0, which == would take as equal, and lets no rounding pass,
  // not even in the last bit.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

#define EXPECT_SAME_DOUBLE(a, b) EXPECT_TRUE(SameDouble(a, b)) << #a " " << (a) << " vs " << (b)

// The members are listed by hand, so one added to the struct is compared only after a line is
// added here. Doubles need the bitwise macro: measuredBitrate is not-a-number in FullCase, and
// EXPECT_EQ would fail on two identical copies of it.
void ExpectSame(const config::TestCase& a, const config::TestCase& b) {
  EXPECT_EQ(a.inputFile, b.inputFile);
  EXPECT_EQ(a.outputFile, b.outputFile);
  EXPECT_EQ(a.decodeFile, b.decodeFile);
  EXPECT_EQ(a.encoderId, b.encoderId);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.threads, b.threads);
  EXPECT_EQ(a.fps, b.fps);
  EXPECT_EQ(a.frameCount, b.frameCount);
  EXPECT_EQ(a.bitrate, b.bitrate);
  EXPECT_EQ(a.rcMode, b.rcMode);
  EXPECT_EQ(a.rewind, b.rewind);
  EXPECT_SAME_DOUBLE(a.measuredFps, b.measuredFps);
  EXPECT_SAME_DOUBLE(a.measuredBitrate, b.measuredBitrate);
  EXPECT_EQ(a.optstring, b.optstring);
  EXPECT_EQ(a.curQP, b.curQP);
  EXPECT_EQ(a.qpList, b.qpList);
  EXPECT_EQ(a.bitrateList, b.bitrateList);
  EXPECT_EQ(a.preset, b.preset);
  EXPECT_EQ(a.fpsNum, b.fpsNum);
  EXPECT_EQ(a.fpsDen, b.fpsDen);
  EXPECT_EQ(a.pixfmt, b.pixfmt);
  EXPECT_EQ(a.metrics, b.metrics);
  EXPECT_EQ(a.colorMatrix, b.colorMatrix);
  EXPECT_EQ(a.colorRange, b.colorRange);
  EXPECT_EQ(a.vmafModels, b.vmafModels);
}

void ExpectSame(const RowPlan& a, const RowPlan& b) {
  EXPECT_EQ(a.caseIndex, b.caseIndex);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.value, b.value);
  EXPECT_SAME_DOUBLE(a.scale, b.scale);
  EXPECT_EQ(a.encodedWidth, b.encodedWidth);
  EXPECT_EQ(a.encodedHeight, b.encodedHeight);
}

void ExpectSame(const encode::EncodeResult& a, const encode::EncodeResult& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.finished, b.finished);
  EXPECT_EQ(a.picturesAccepted, b.picturesAccepted);
  EXPECT_EQ(a.picturesRefused, b.picturesRefused);
  EXPECT_EQ(a.packetsEncoded, b.packetsEncoded);
  EXPECT_EQ(a.packetsEmpty, b.packetsEmpty);
  EXPECT_EQ(a.pictureI, b.pictureI);
  EXPECT_EQ(a.pictureIntra, b.pictureIntra);
  EXPECT_EQ(a.pictureP, b.pictureP);
  EXPECT_EQ(a.pictureB, b.pictureB);
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_SAME_DOUBLE(a.wallMs, b.wallMs);
  EXPECT_SAME_DOUBLE(a.cpuMs, b.cpuMs);
  EXPECT_SAME_DOUBLE(a.fps, b.fps);
  EXPECT_SAME_DOUBLE(a.cpuFps, b.cpuFps);
  EXPECT_SAME_DOUBLE(a.bitrateKbps, b.bitrateKbps);
  EXPECT_EQ(a.packetTypes, b.packetTypes);
  EXPECT_EQ(a.pixfmt, b.pixfmt);
  EXPECT_EQ(a.bitDepth, b.bitDepth);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.fpsNum, b.fpsNum);
  EXPECT_EQ(a.fpsDen, b.fpsDen);
  EXPECT_EQ(a.loadedModules, b.loadedModules);
}

void ExpectSame(const quality::QualityResult& a, const quality::QualityResult& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.framesDecoded, b.framesDecoded);
  EXPECT_EQ(a.framesCompared, b.framesCompared);
  for (int plane = 0; plane < 3; ++plane) {
    SCOPED_TRACE("plane " + std::to_string(plane));
    EXPECT_SAME_DOUBLE(a.psnr[plane], b.psnr[plane]);
    EXPECT_SAME_DOUBLE(a.ssim[plane], b.ssim[plane]);
    EXPECT_SAME_DOUBLE(a.pooledPsnr[plane], b.pooledPsnr[plane]);
  }
  EXPECT_SAME_DOUBLE(a.globalPsnr, b.globalPsnr);
  EXPECT_SAME_DOUBLE(a.globalSsim, b.globalSsim);
  // The sizes are asserted because the loop indexes both lists by the first one's length. A failed
  // assertion leaves this function only; the calling test goes on.
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t k = 0; k < a.frames.size(); ++k) {
    for (int plane = 0; plane < 3; ++plane) {
      SCOPED_TRACE("frame " + std::to_string(k) + " plane " + std::to_string(plane));
      EXPECT_SAME_DOUBLE(a.frames[k].psnr[plane], b.frames[k].psnr[plane]);
      EXPECT_SAME_DOUBLE(a.frames[k].ssim[plane], b.frames[k].ssim[plane]);
      EXPECT_EQ(a.frames[k].sse[plane], b.frames[k].sse[plane]);
    }
    // The metrics' written values; those kept for the pooling only ('.') never travel.
    for (int m = 0; m < metric::kMetricCount; ++m) {
      for (int v = 0; v < metric::kMetrics[m].frameValueCount; ++v) {
        if (metric::kMetrics[m].frameValues[v][0] == '.') continue;
        // The offset counts the values of the metric that are skipped as well. With an offset of 4
        // and a skipped value at v = 1, the values at v = 0 and v = 2 are compared at 4 and 6.
        const int at = metric::FrameValueOffset(m) + v;
        EXPECT_SAME_DOUBLE(a.frames[k].extra[at], b.frames[k].extra[at]);
      }
    }
  }
  for (int k = 0; k < metric::kRowValueCount; ++k) {
    SCOPED_TRACE("extra row value " + std::to_string(k));
    EXPECT_SAME_DOUBLE(a.extra[k], b.extra[k]);
  }
  // As with the frames, the lengths must agree before the second list is indexed.
  ASSERT_EQ(a.crops.size(), b.crops.size());
  for (size_t k = 0; k < a.crops.size(); ++k) {
    SCOPED_TRACE("crop " + std::to_string(k));
    EXPECT_EQ(a.crops[k].frame, b.crops[k].frame);
    EXPECT_EQ(a.crops[k].x, b.crops[k].x);
    EXPECT_EQ(a.crops[k].y, b.crops[k].y);
    EXPECT_EQ(a.crops[k].width, b.crops[k].width);
    EXPECT_EQ(a.crops[k].height, b.crops[k].height);
    EXPECT_EQ(a.crops[k].sse, b.crops[k].sse);
    EXPECT_EQ(a.crops[k].sourcePng, b.crops[k].sourcePng);
    EXPECT_EQ(a.crops[k].decodePng, b.crops[k].decodePng);
  }
  EXPECT_EQ(a.cropsWhy, b.cropsWhy);
}

void ExpectSame(const RowResult& a, const RowResult& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.bitstreamSha256, b.bitstreamSha256);
  EXPECT_EQ(a.rowKey, b.rowKey);
  EXPECT_EQ(a.reused, b.reused);
  // These two calls pick the overloads above by argument type, so a difference deep in the encode
  // or quality part is reported from there.
  ExpectSame(a.encode, b.encode);
  ExpectSame(a.quality, b.quality);
}

// Every member a value no other member has.
config::TestCase FullCase() {
  config::TestCase c;
  c.inputFile = "clips/caf\xe9 \xff, \"a\".yuv";  // Latin-1 bytes: no UTF-8
  c.outputFile = "clips/out\xc3(.h265";
  // The literal is in two pieces because a hex escape takes in all hex digits that follow: the c
  // of "code" would otherwise become part of \xa9.
  c.decodeFile =
      "clips/d\xc3\xa9"
      "code.yuv";  // UTF-8
  c.encoderId = 101;
  c.width = 1921;
  c.height = 1083;
  c.threads = 3;
  c.fps = 29;
  c.frameCount = 61;
  c.bitrate = 4001;
  c.rcMode = 2;
  c.rewind = 1;
  c.measuredFps = 2.2250738585072014e-308;  // the smallest normal double
  c.measuredBitrate = -kNan;                // printed "-nan"
  c.optstring = "preset=slow \"q\" \\ x265-params=a=1:b=2 \xfe";
  c.curQP = 27;
  // The smallest and largest 32-bit values stand in these two lists, so a parser that narrows a
  // number or drops its sign is caught.
  c.qpList = {22, -27, std::numeric_limits<int32_t>::min()};
  c.bitrateList = {std::numeric_limits<int32_t>::max(), 5};
  c.preset = "sl\xc0w";
  c.fpsNum = 30000;
  c.fpsDen = 1001;
  c.pixfmt = "yuv420p10le";
  c.metrics = "ms-ssim,xpsnr";
  c.colorMatrix = "bt601";
  c.colorRange = "full";
  c.vmafModels = "/opt/vmaf/model";
  return c;
}

// The values are given by position, so the order of RowPlan's members decides which one gets
// which. The sidecar test expects a QP row with the value 33 from here.
RowPlan FullPlan() { return RowPlan{7, RateKind::kQp, 33, 0.625, 1200, 676}; }

RowResult FullResult() {
  RowResult r;
  r.ok = true;
  r.reason = "a reason \x80 kept even when ok";
  r.bitstreamSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  r.rowKey = "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9";
  r.reused = true;
  encode::EncodeResult& e = r.encode;
  e.ok = true;
  e.reason = "encode \xe0\x80 reason";
  e.finished = true;
  e.picturesAccepted = 1;
  e.picturesRefused = 2;
  e.packetsEncoded = 3;
  e.packetsEmpty = 4;
  e.pictureI = 5;
  e.pictureIntra = 6;
  e.pictureP = 7;
  e.pictureB = 8;
  // Doubles near 2^60 are 256 apart, so the 9 would be rounded away if the count passed through a
  // double on its way.
  e.bytes = (uint64_t{1} << 60) + 9;
  e.wallMs = 1e-310;  // subnormal
  e.cpuMs = 5e-324;   // the smallest double
  // The sum is 0.30000000000000004 and not 0.3, so printing fewer than 17 significant digits would
  // bring back another double.
  e.fps = 0.1 + 0.2;
  e.cpuFps = -kInf;
  e.bitrateKbps = kNan;
  e.packetTypes = {3, 4, 1, 2, -1};
  e.pixfmt = "yuv422p12le";
  e.bitDepth = 12;
  e.width = 1922;
  e.height = 1084;
  e.fpsNum = 60000;
  e.fpsDen = 1002;
  e.loadedModules = "/usr/lib/libx264.so.164 \xff";
  quality::QualityResult& q = r.quality;
  q.ok = true;
  q.reason = "quality reason";
  q.framesDecoded = 10;
  q.framesCompared = 11;
  q.psnr[0] = kInf;
  q.psnr[1] = std::numeric_limits<double>::max();
  q.psnr[2] = -kNan;
  q.ssim[0] = kNan;
  q.ssim[1] = 0.999999999999;
  q.ssim[2] = -1e-300;
  q.globalPsnr = 40.123456789012345;
  q.globalSsim = 0.5;
  q.pooledPsnr[0] = -kInf;
  q.pooledPsnr[1] = 41.5;
  q.pooledPsnr[2] = 42.25;
  // UINT64_MAX and 2^63 both exceed the largest signed 64-bit value, so sse must be written and
  // read as unsigned. The -0.0 tests that a zero keeps its sign. The trailing empty braces are the
  // extra values, filled in below.
  q.frames = {quality::FrameQuality{{1.5, kInf, -kNan}, {0.25, kNan, 0.75}, {1, 2, UINT64_MAX}, {}},
              quality::FrameQuality{
                  {-kInf, 2.5, 3.5}, {0.125, 0.375, -0.0}, {4, 0, uint64_t{1} << 63}, {}}};
  // PNG bytes: binary, with bytes that are not UTF-8 and a zero byte.
  quality::FrameCrop crop;
  crop.frame = 7;
  crop.x = 64;
  crop.y = 128;
  crop.width = 64;
  crop.height = 32;
  crop.sse = UINT64_MAX - 1;
  // The length is passed because the literal holds a zero byte, at which the constructor without a
  // length would stop after 8 of the 10 bytes.
  crop.sourcePng = std::string("\x89PNG\r\n\x1a\n\0\xff", 10);
  crop.decodePng = "\xc3\x28 other";
  // The second crop is left as a new record has it, so a crop with nothing filled in has to travel
  // too.
  q.crops = {crop, quality::FrameCrop{}};
  q.cropsWhy = "not kept: \xff";
  // Every metric value of the table a value of its own.
  for (int k = 0; k < metric::kRowValueCount; ++k) q.extra[k] = 0.25 + k;
  for (size_t f = 0; f < q.frames.size(); ++f) {
    for (int k = 0; k < metric::kFrameValueCount; ++k) {
      // The first extra value of a frame is minus infinity. The others differ between frames as
      // well as within one: index 1 is 101.5 in the first frame and 202 in the second.
      q.frames[f].extra[k] = k == 0 ? -kInf : 100.5 * static_cast<double>(f + 1) + k;
    }
  }
  return r;
}

TEST(RecordRoundTrip, RowRequestComesBackWhole) {
  RowRequest request;
  request.rowCase = FullCase();
  request.row = FullPlan();
  // 5 and 6 differ from each other and from the 3 threads of the case, so a value stored under the
  // wrong name shows.
  request.encoderThreads = 5;
  request.rowsAtOnce = 6;
  RowRequest back;
  std::string reason;
  ASSERT_TRUE(ParseRowRequest(RowRequestJson(request), &back, &reason)) << reason;
  ExpectSame(request.rowCase, back.rowCase);
  ExpectSame(request.row, back.row);
  EXPECT_EQ(back.encoderThreads, 5);
  EXPECT_EQ(back.rowsAtOnce, 6);
}

TEST(RecordRoundTrip, RowReportComesBackWhole) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "a measured row" : "a failed row");
    RowReport report;
    report.result = FullResult();
    // Only the row's own ok changes; the encode and quality parts stay full. A failed row must
    // therefore carry its measurements through the report just as a good one does.
    report.result.ok = ok;
    report.measuredFps = 123.456;
    report.measuredBitrate = -kNan;
    RowReport back;
    std::string reason;
    ASSERT_TRUE(ParseRowReport(RowReportJson(report), &back, &reason)) << reason;
    ExpectSame(report.result, back.result);
    EXPECT_SAME_DOUBLE(back.measuredFps, report.measuredFps);
    EXPECT_SAME_DOUBLE(back.measuredBitrate, report.measuredBitrate);
  }
}

// What of the row the sidecar holds: its public fields. The rest (the row's own file names, rate
// lists, the row process's bookkeeping, the encoder's packet types, the per-frame values, which
// have their own file) stays as a new record has it.
void KeepSidecarFieldsOnly(config::TestCase& c, RowPlan& plan, RowResult& r) {
  // The case is rebuilt from a new record, so a member not copied here is expected to come back
  // with its default. The copied ones are those CaseFields marks kEverywhere; when a mark changes
  // there, this list has to change with it.
  config::TestCase fresh;
  fresh.inputFile = c.inputFile;
  fresh.width = c.width;
  fresh.height = c.height;
  fresh.frameCount = c.frameCount;
  fresh.fps = c.fps;
  fresh.encoderId = c.encoderId;
  fresh.preset = c.preset;
  fresh.optstring = c.optstring;
  fresh.rcMode = c.rcMode;
  fresh.threads = c.threads;
  fresh.fpsNum = c.fpsNum;
  fresh.fpsDen = c.fpsDen;
  fresh.pixfmt = c.pixfmt;
  fresh.metrics = c.metrics;
  fresh.colorMatrix = c.colorMatrix;
  fresh.colorRange = c.colorRange;
  c = fresh;
  // From here on the records are stripped in place instead of rebuilt. What is cleared is what the
  // plan, encode and quality tables mark kInRowFiles; the row's own ok and reason stay, since the
  // sidecar holds them.
  plan.caseIndex = 0;
  r.encode.ok = r.encode.finished = false;
  r.encode.reason.clear();
  r.encode.packetTypes.clear();
  r.encode.loadedModules.clear();
  r.quality.ok = false;
  r.quality.reason.clear();
  r.quality.frames.clear();
  r.quality.crops.clear();
  r.quality.cropsWhy.clear();
}

TEST(RecordRoundTrip, SidecarReadBackHoldsEveryPublicFieldAndZrreportSeesThem) {
  testing_support::TempDir dir;
  const std::string path = dir.File("t.xml.json");
  config::TestCase rowCase = FullCase();
  RowPlan plan = FullPlan();
  RowResult result = FullResult();
  {
    // The inner block ends the writer's life before the file is read back.
    JsonSidecarWriter writer(path, "t.xml");
    ASSERT_TRUE(writer.Begin());
    ASSERT_TRUE(writer.Write(rowCase, plan, result));
    ASSERT_TRUE(writer.End());
  }
  const std::string text = testing_support::ReadFile(path);

  // The whole record, through the same tables it was written with.
  std::istringstream lines(text);
  std::string head, line;
  // ParseSidecarRow takes the text of one row. The test relies on the head of the document filling
  // the first line and the row standing whole on the second.
  std::getline(lines, head);
  std::getline(lines, line);
  SidecarRow back;
  std::string reason;
  ASSERT_TRUE(ParseSidecarRow(line, &back, &reason)) << reason;
  // The stripping comes after the write, so the writer was given the full records. Done earlier,
  // it would hide a private field that leaks into the sidecar.
  KeepSidecarFieldsOnly(rowCase, plan, result);
  ExpectSame(rowCase, back.rowCase);
  ExpectSame(plan, back.plan);
  ExpectSame(result, back.result);
  EXPECT_EQ(back.shortName, "TK265");
  EXPECT_TRUE(back.hasQuality);
  const RowResult original = FullResult();
  const double* psnr = original.quality.psnr;
  // The planes are weighted 6 to 1 to 1: 40, 44 and 44 would give (240 + 44 + 44) / 8 = 41. In
  // FullResult the third plane is not-a-number, so both sides are too, and what is compared is
  // their sign.
  EXPECT_SAME_DOUBLE(back.psnr611, (6.0 * psnr[0] + psnr[1] + psnr[2]) / 8.0);
  // SSIM is turned into decibels of its distance from 1, so 0.99 would give -10 * log10(0.01) =
  // 20.
  EXPECT_SAME_DOUBLE(back.ssimDbY, -10.0 * std::log10(1.0 - original.quality.ssim[0]));

  // zrreport's rows, from the whole document.
  std::vector<results::RowRecord> rows;
  std::vector<std::string> messages;
  ASSERT_TRUE(results::ParseSidecar("t.xml.json", text, rows, messages));
  // The text after << is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(messages.empty()) << messages.front();
  // Asserted, as rows[0] is used right after.
  ASSERT_EQ(rows.size(), 1u);
  const results::RowRecord& row = rows[0];
  const config::TestCase full = FullCase();
  const RowResult measured = FullResult();
  EXPECT_EQ(row.clip, full.inputFile);
  EXPECT_EQ(row.width, full.width);
  EXPECT_EQ(row.height, full.height);
  EXPECT_EQ(row.frameCount, full.frameCount);
  EXPECT_EQ(row.encoder, "TK265");
  EXPECT_EQ(row.preset, full.preset);
  EXPECT_EQ(row.optstring, full.optstring);
  EXPECT_TRUE(row.qpRow);
  EXPECT_EQ(row.rateValue, 33);
  EXPECT_EQ(row.rcMode, full.rcMode);
  EXPECT_EQ(row.threads, full.threads);
  EXPECT_FALSE(row.failed);
  EXPECT_SAME_DOUBLE(row.bitrateKbps, measured.encode.bitrateKbps);
  EXPECT_SAME_DOUBLE(row.psnrY, measured.quality.psnr[0]);
  EXPECT_SAME_DOUBLE(row.ssimY, measured.quality.ssim[0]);
  EXPECT_SAME_DOUBLE(row.fps, measured.encode.fps);
  EXPECT_SAME_DOUBLE(row.cpuMs, measured.encode.cpuMs);
  // The reader's frame count is the number of encoded packets, 3 here, and not the frames decoded
  // or compared, which are 10 and 11. The integer is converted to a double for the comparison.
  EXPECT_SAME_DOUBLE(row.framesEncoded, measured.encode.packetsEncoded);
  EXPECT_SAME_DOUBLE(row.psnrYuv611, back.psnr611);
  EXPECT_SAME_DOUBLE(row.ssimDbY, back.ssimDbY);
  EXPECT_EQ(row.bitstreamSha256, measured.bitstreamSha256);
  EXPECT_EQ(row.rowKey, measured.rowKey);
  EXPECT_TRUE(row.reused);
  for (int k = 0; k < metric::kRowValueCount; ++k) {
    EXPECT_SAME_DOUBLE(row.extra[k], measured.quality.extra[k]);
  }
}

// Returns each field's value in a record as the tables write it.
template <typename Record>
std::string FieldText(const results::Field<Record>& field, const Record& record) {
  results::Json object = results::Json::object();
  // The one field is put out under its own use, so a field meant for the row files gives text just
  // as a public one does. Comparing text lets one helper serve fields of different types.
  results::PutFields(object, std::vector<results::Field<Record>>{field}, field.use, record);
  return results::DumpJson(object);
}

// Every field of every table holds a value in the full records that a new record does not: a
// field added to a table is then filled above, and the round trips compare it.
template <typename Record>
void ExpectEveryFieldFilled(const char* table, const std::vector<results::Field<Record>>& fields,
                            const Record& full) {
  // The braces give the record its defaults, which are what a field must differ from. A full
  // record that sets a field to its default fails here, even though that value would come back
  // unchanged.
  const Record fresh{};
  for (const results::Field<Record>& field : fields) {
    EXPECT_NE(FieldText(field, full), FieldText(field, fresh)) << table << " " << field.key;
  }
}

TEST(RecordRoundTrip, TheFullRecordsFillEveryFieldOfEveryTable) {
  const config::TestCase rowCase = FullCase();
  const RowResult result = FullResult();
  ExpectEveryFieldFilled("case", results::CaseFields(), rowCase);
  ExpectEveryFieldFilled("plan", results::PlanFields(), FullPlan());
  ExpectEveryFieldFilled("result", results::ResultFields(), result);
  ExpectEveryFieldFilled("encode", results::EncodeFields(), result.encode);
  ExpectEveryFieldFilled("quality", results::QualityFields(), result.quality);
  ExpectEveryFieldFilled("frame", results::FrameFields(), result.quality.frames[0]);
  // The first crop is the filled one. The second is a default record and would fail for its
  // fields.
  ExpectEveryFieldFilled("crop", results::CropFields(), result.quality.crops[0]);
}

// The sidecar marks a finished bitrate row that missed its target by more than a factor of two,
// either way; a QP row, a near row and an unfinished run are not marked.
TEST(RecordRoundTrip, SidecarMarksABitrateRowFarOffItsTarget) {
  // The limits themselves are not marked: for a target of 1000, exactly 500 and exactly 2000 pass,
  // while 58 and 2100 are marked. The last two cases are far off as numbers, yet one run did not
  // finish and the other has a QP, not a bitrate, as its value.
  const struct {
    RateKind kind;
    int32_t target;
    double achieved;
    bool finished;
    bool marked;
  } cases[] = {
      {RateKind::kBitrate, 1000, 58.0, true, true},
      {RateKind::kBitrate, 1000, 2100.0, true, true},
      {RateKind::kBitrate, 1000, 2000.0, true, false},
      {RateKind::kBitrate, 1000, 500.0, true, false},
      {RateKind::kBitrate, 1000, 58.0, false, false},
      {RateKind::kQp, 22, 5000.0, true, false},
  };
  for (const auto& c : cases) {
    RowPlan plan;
    plan.kind = c.kind;
    plan.value = c.target;
    RowResult result;
    result.encode.finished = c.finished;
    result.encode.bitrateKbps = c.achieved;
    const std::string line = SidecarRowJson(1, config::TestCase(), plan, result);
    // The key is searched for together with its value, so a line without the key fails in both
    // directions.
    EXPECT_NE(line.find(std::string("\"offTarget\":") + (c.marked ? "true" : "false")),
              std::string::npos)
        << c.target << " " << c.achieved << ": " << line;
  }
}

// The provenance of a table, given by the batch or found out by the writer, and read back by
// zrreport's reader.
TEST(RecordRoundTrip, ProvenanceComesBackWholeAndTheRestIsFoundOut) {
  testing_support::TempDir dir;
  Provenance given;
  given.encoderLibrary = "libavcodec 59.37.100; x264 164; x265 3.5";
  given.commandLine = "zrharness -compare -jobs 4 caf\xe9";
  given.libraryPath = "/opt/x264-b/lib:/opt/x265";
  given.jobs = 4;
  given.threads = 2;
  // Of the three host facts only this one is given, so the writer has to keep it and still find
  // out the other two. The jobs and threads above differ from their defaults of 1 and 0, or a lost
  // field would go unnoticed.
  given.processorModel = "made-up processor";
  {
    JsonSidecarWriter writer(dir.File("t.xml.json"), "t.xml", given);
    ASSERT_TRUE(writer.Begin());
    ASSERT_TRUE(writer.Write(FullCase(), FullPlan(), FullResult()));
    ASSERT_TRUE(writer.End());
  }
  std::vector<results::RowRecord> rows;
  std::vector<std::string> messages;
  Provenance back;
  ASSERT_TRUE(results::ParseSidecar("t.xml.json", testing_support::ReadFile(dir.File("t.xml.json")),
                                    rows, messages, &back));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(back.encoderLibrary, given.encoderLibrary);
  EXPECT_EQ(back.commandLine, given.commandLine);
  EXPECT_EQ(back.libraryPath, given.libraryPath);
  EXPECT_EQ(back.jobs, 4);
  EXPECT_EQ(back.threads, 2);
  EXPECT_EQ(back.processorModel, "made-up processor");
  // Found out by the writer.
  EXPECT_EQ(back.harnessVersion.rfind("zrharness ", 0), 0u) << back.harnessVersion;
  EXPECT_GT(back.processors, 0);
  // rfind from position 0 can match only at the very start, so a result of 0 means the text begins
  // with this prefix. The prefix also ties the test to a Linux host.
  EXPECT_EQ(back.kernel.rfind("Linux ", 0), 0u) << back.kernel;
  // This needs a working ffmpeg on the host that runs the test. Without one the version line is
  // empty and rfind returns npos.
  EXPECT_EQ(back.decoderVersion.rfind("ffmpeg version ", 0), 0u) << back.decoderVersion;
  // Twenty characters are 10 for the day, a T, 8 for the time to the second and a closing Z.
  ASSERT_EQ(back.startTime.size(), 20u) << back.startTime;
  ASSERT_EQ(back.endTime.size(), 20u) << back.endTime;
  // Texts of this fixed form sort in order of time, so comparing them as strings is enough. They
  // may be equal when the table took less than a second.
  EXPECT_LE(back.startTime, back.endTime);
}

}  // namespace
