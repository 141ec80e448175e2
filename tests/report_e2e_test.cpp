// zrreport end to end: the built program on what a real -compare run wrote (real x264 and x265
// through the encoder library, real ffmpeg), and on small made-up folders whose numbers are known;
// its HTML page drawn by a real browser (headless chromium), which must show every curve, the
// axes and the tables, and leave a screenshot that is not blank.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/report_model.h"
#include "results/result_reader.h"
#include "tests/csv_test_parser.h"
#include "tests/test_support.h"

namespace {

using testing_support::BinaryFolder;
using testing_support::FileExists;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kHeader[] =
    "FILE, WIDTH, HEIGHT, THREAD, FPS, PSNR, SSIM, QPISlice, BITRATE, CODEC,PRESET,OPTSTRING\n";

struct Config {
  const char* shortName;
  const char* preset;
  const char* optstring;
  double rateFactor;  // rates relative to the first configuration at equal quality
  double fps;
};
const Config kConfigs[] = {{"X264", "veryfast", "preset=veryfast", 1.0, 400},
                           {"X264", "medium", "preset=medium", 0.9, 150},
                           {"X265", "fast", "preset=fast", 0.8, 60}};
const char* const kClips[] = {"clips/testsrc2_352x288.yuv", "clips/mandelbrot_352x288.yuv"};
const double kRates[] = {300, 600, 1200, 2400};

std::string Num(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

std::string SidecarRow(int row, const char* clip, const Config& c, double rate, double psnr,
                       bool failed) {
  const double ssim = 1 - std::pow(10.0, -psnr / 18);
  std::string text =
      "{\"row\": " + std::to_string(row) + ", \"case\": {\"clip\": \"" + clip +
      "\", \"width\": 352, \"height\": 288, \"frameCount\": 60, \"fps\": 30, "
      "\"encoderId\": 100, \"encoder\": \"x\", \"shortName\": \"" +
      c.shortName + "\", \"preset\": \"" + c.preset + "\", \"optstring\": \"" + c.optstring +
      "\", \"rcMode\": 2, \"rateKind\": \"bitrate\", \"rateValue\": " + Num(rate) + "},\n  ";
  if (failed) {
    return text +
           "\"status\": \"failed\", \"reason\": \"decoder failed\", \"encode\": null, "
           "\"quality\": null}";
  }
  return text + "\"status\": \"ok\", \"reason\": \"\", \"encode\": {\"packetsEncoded\": 60, " +
         "\"bitrateKbps\": " + Num(rate) + ", \"wallMs\": " + Num(60000 / c.fps) +
         ", \"cpuMs\": " + Num(3 * 60000 / c.fps) + ", \"fps\": " + Num(c.fps) +
         "},\n  \"quality\": {\"frames\": 60, \"psnr\": {\"y\": " + Num(psnr) +
         ", \"u\": " + Num(psnr + 2) + ", \"v\": " + Num(psnr + 2) +
         ", \"global\": " + Num(psnr + 0.66) + ", \"global611\": " + Num(psnr + 0.5) +
         "}, \"ssim\": {\"y\": " + Num(ssim) +
         "}, \"ssimDb\": {\"y\": " + Num(-10 * std::log10(1 - ssim)) + "}}}";
}

// Writes a result folder: one table with its sidecar (three configurations on two clips, four
// rate points each, and one failed row), and one table without a sidecar: a fourth
// configuration on a third clip, which the anchor does not have.
// Returns how many curves it holds.
int WriteFixture(const std::string& folder) {
  std::string table = kHeader, rows;
  int row = 0;
  for (const char* clip : kClips) {
    for (const Config& c : kConfigs) {
      for (int i = 0; i < 4; ++i) {
        const double psnr = 32 + 3 * i + (clip == kClips[1] ? -2 : 0);
        const double rate = kRates[i] * c.rateFactor;
        table += std::string("\n") + clip + ", 352, 288, 0, " + Num(c.fps) + ", " + Num(psnr) +
                 ", 0.950000, 0, " + Num(rate) + ", " + c.shortName + "," + c.preset + "," +
                 c.optstring;
        if (row > 0) rows += ",\n";
        ++row;
        rows += SidecarRow(row, clip, c, rate, psnr, false);
      }
    }
  }
  rows += ",\n" + SidecarRow(++row, kClips[0], kConfigs[2], 5000, 45, true);
  WriteFile(folder + "/tests.xml.csv", table);
  WriteFile(folder + "/tests.xml.json",
            "{\"format\": \"zrharness-rows\", \"version\": 1, \"config\": \"tests.xml\",\n"
            "\"rows\": [\n" +
                rows + "\n]}\n");
  std::string alone = kHeader;
  for (int i = 0; i < 4; ++i) {
    alone += "\nclips/gradient_176x144.yuv, 176, 144, 0, 500.000000, " + Num(30 + 3 * i) +
             ", 0.900000, 0, " + Num(kRates[i] / 2) + ", X264,slow,preset=slow";
  }
  // Named to sort after tests.xml.csv, so the anchor stays the first configuration there.
  WriteFile(folder + "/zz.xml.csv", alone);
  return 3 * 2 + 1;  // curves
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Zrreport() { return BinaryFolder() + "zrreport"; }

// Finds chromium: $ZR_CHROMIUM, else chromium or chromium-browser on PATH; "" when none.
std::string FindChromium() {
  const char* setting = std::getenv("ZR_CHROMIUM");
  if (setting != nullptr && *setting != '\0') return setting;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  for (const char* name : {"chromium", "chromium-browser"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return "";
}

// Runs headless chromium on page with extra arguments, in a fresh profile of its own.
ProcessResult RunChromium(const std::string& chromium, const std::vector<std::string>& extra,
                          const std::string& page) {
  TempDir profile;
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.path()};
  // The sandbox refuses to start as root; elsewhere it stays on.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("file://" + page);
  return RunProgram(chromium, args, "", 120);
}

// Counts the pixels of a PNG that are not near white: python's zlib inflates the image data, the
// scanline filters are undone here. Returns -1 when the file cannot be read as an 8-bit PNG.
long InkedPixels(const std::string& png, int& width, int& height) {
  TempDir dir;
  const char* script =
      "import struct, sys, zlib\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "assert data[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "pos, idat, head = 8, [], None\n"
      "while pos < len(data):\n"
      "    n = struct.unpack('>I', data[pos:pos + 4])[0]\n"
      "    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]\n"
      "    pos += 12 + n\n"
      "    if kind == b'IHDR': head = struct.unpack('>IIBBBBB', body)\n"
      "    elif kind == b'IDAT': idat.append(body)\n"
      "open(sys.argv[2], 'wb').write(zlib.decompress(b''.join(idat)))\n"
      "print(head[0], head[1], head[2], head[3], head[6])\n";
  const ProcessResult r = RunProgram("python3", {"-c", script, png, dir.File("raw")});
  if (r.status != 0) return -1;
  int depth = 0, colour = 0, interlace = 0;
  if (std::sscanf(r.out.c_str(), "%d %d %d %d %d", &width, &height, &depth, &colour, &interlace) !=
          5 ||
      depth != 8 || interlace != 0 || (colour != 2 && colour != 6)) {
    return -1;
  }
  const std::string raw = ReadFile(dir.File("raw"));
  const size_t bpp = colour == 6 ? 4 : 3, stride = static_cast<size_t>(width) * bpp;
  if (raw.size() != (stride + 1) * static_cast<size_t>(height)) return -1;
  std::vector<uint8_t> previous(stride, 0), line(stride);
  long ink = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t filter = static_cast<uint8_t>(raw[y * (stride + 1)]);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(raw.data()) + y * (stride + 1) + 1;
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= bpp ? line[x - bpp] : 0, b = previous[x],
                c = x >= bpp ? previous[x - bpp] : 0;
      int predictor = 0;
      if (filter == 1)
        predictor = a;
      else if (filter == 2)
        predictor = b;
      else if (filter == 3)
        predictor = (a + b) / 2;
      else if (filter == 4) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = static_cast<uint8_t>(in[x] + predictor);
    }
    for (size_t x = 0; x < stride; x += bpp) {
      if (line[x] < 235 || line[x + 1] < 235 || line[x + 2] < 235) ++ink;
    }
    previous = line;
  }
  return ink;
}

// The harness's own output, read by zrreport: an x264 and an x265 bitrate curve on one CIF clip.
// Every row comes from the sidecar, holds what the table holds, and the report compares the two
// curves without a message.
TEST(ReportE2e, ReadsWhatARealCompareRunWrote) {
  TempDir root;
  const std::string work = root.File("work");
  for (const std::string& folder :
       {work, work + "/clips", work + "/configure", root.File("result")}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  }
  ASSERT_TRUE(testing_support::MakeTestSourceClip(work + "/clips/cif.yuv", 352, 288, 8));
  const auto element = [](int encodeType, const char* preset) {
    return std::string("  <test yuvfile=\"clips/cif.yuv\" encodetype=\"") +
           std::to_string(encodeType) +
           "\" width=\"352\" height=\"288\" fps=\"25\" frameCount=\"8\" rc_mode=\"2\" "
           "preset=\"" +
           preset + "\" optstring=\"preset=" + preset +
           "\">\n    <bitrate value=\"150;300;600;1200\"/>\n  </test>\n";
  };
  WriteFile(work + "/configure/real.xml", "<?xml version=\"1.0\"?>\n<tests>\n" +
                                              element(100, "veryfast") + element(101, "ultrafast") +
                                              "</tests>\n");
  const ProcessResult run = RunProgram(BinaryFolder() + "zrharness", {"-compare"}, work, 600);
  ASSERT_EQ(run.status, 1) << run.out << run.err;  // -compare always ends with 1

  // zrreport's reader on the real files: the sidecar's rows, with the table's values.
  const results::FolderContents contents = results::ReadResultFolder(root.File("result"));
  EXPECT_TRUE(contents.messages.empty()) << contents.messages.front();
  ASSERT_EQ(contents.rows.size(), 8u);
  const auto table = csv_test::Parse(ReadFile(root.File("result/real.xml.csv")));
  ASSERT_EQ(table.size(), 2u + 8u);  // the header, the empty second line, the rows
  for (size_t k = 0; k < contents.rows.size(); ++k) {
    SCOPED_TRACE("row " + std::to_string(k + 1));
    const results::RowRecord& row = contents.rows[k];
    const std::vector<std::string>& line = table[k + 2];
    EXPECT_TRUE(row.fromSidecar);
    EXPECT_FALSE(row.failed) << row.reason;
    EXPECT_EQ(row.clip, line[0]);
    EXPECT_EQ(row.encoder, line[9].substr(1));
    EXPECT_EQ(Num(row.psnrY), line[5].substr(1));
    EXPECT_EQ(Num(row.ssimY), line[6].substr(1));
    EXPECT_EQ(Num(row.bitrateKbps), line[8].substr(1));
    const int targets[] = {150, 300, 600, 1200};
    EXPECT_EQ(row.rateValue, targets[k % 4]);
    EXPECT_EQ(row.frameCount, 8);
    EXPECT_GT(row.psnrYuv611, 0);
  }

  const ProcessResult r = RunProgram(Zrreport(), {root.File("result")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("1 of 1 tables read, 8 rows"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("anchor: X264 veryfast preset=veryfast\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TK265 ultrafast preset=ultrafast"), std::string::npos) << r.out;
  const std::string page = ReadFile(root.File("result/report.html"));
  EXPECT_NE(page.find("<g class=\"curve\""), std::string::npos);
  const size_t charts = CountOf(page, "aria-label=\"Per-frame ");
  EXPECT_EQ(charts, 1u) << "x265 against x264 on the one clip";

  // The same per-frame file with a column this zrreport does not know (as a newer harness would
  // write it) still gives the per-frame chart, and a note names the column.
  const std::string frames = ReadFile(root.File("result/real.xml.frames.csv"));
  std::string widened;
  size_t start = 0;
  for (size_t end = frames.find('\n'); end != std::string::npos;
       start = end + 1, end = frames.find('\n', start)) {
    const std::string line = frames.substr(start, end - start);
    const size_t third = line.find(',', line.find(',', line.find(',') + 1) + 1);
    widened += line.substr(0, third) + (start == 0 ? ",future_metric" : ",1.5") +
               line.substr(third) + "\n";
  }
  WriteFile(root.File("result/real.xml.frames.csv"), widened);
  const ProcessResult wide = RunProgram(Zrreport(), {root.File("result")});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.err,
            "zrreport: real.xml.frames.csv:1: column future_metric not known to this zrreport: "
            "ignored\n");
  const std::string widePage = ReadFile(root.File("result/report.html"));
  EXPECT_EQ(CountOf(widePage, "aria-label=\"Per-frame "), charts);
  EXPECT_NE(widePage.find("future_metric not known to this zrreport"), std::string::npos);
}

// One zrreport run on a real run measured with every metric: the page's summary holds each
// metric's mean BD-rate for each configuration, each metric has its section, and bdrate.csv a
// column per metric.
TEST(ReportE2e, OnePageForEveryMetricOfARun) {
  TempDir root;
  // 176 samples both ways: the least that MS-SSIM's coarsest scale measures.
  const std::string work = root.File("work");
  for (const std::string& folder :
       {work, work + "/clips", work + "/configure", root.File("result")}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  }
  ASSERT_TRUE(testing_support::MakeTestSourceClip(work + "/clips/clip.yuv", 176, 176, 8));
  std::string config = "<?xml version=\"1.0\"?>\n<tests>\n";
  for (const char* preset : {"veryfast", "medium", "ultrafast"}) {
    config += std::string(
                  "  <test yuvfile=\"clips/clip.yuv\" encodetype=\"100\" width=\"176\" "
                  "height=\"176\" fps=\"25\" frameCount=\"8\" rc_mode=\"0\" preset=\"") +
              preset + "\" optstring=\"preset=" + preset +
              " threads=1\">\n    <QPISlice value=\"22;27;32;37\"/>\n  </test>\n";
  }
  WriteFile(work + "/configure/all.xml", config + "</tests>\n");
  const ProcessResult run =
      RunProgram(BinaryFolder() + "zrharness", {"-compare", "-metrics", "all"}, work, 600);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const ProcessResult r = RunProgram(Zrreport(), {root.File("result"), "-metric", "xpsnr"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("BD-rate in percent at equal xpsnr (pchip)"), std::string::npos) << r.out;

  const std::string html = ReadFile(root.File("result/report.html"));
  const size_t start = html.find("<table class=\"bd summary-table\">");
  ASSERT_NE(start, std::string::npos);
  const std::string summary = html.substr(start, html.find("</table>", start) - start);
  // "all" names every metric but those scoring with a model file (VMAF's): theirs have no rows.
  std::vector<int> measuredAxes;
  for (const int metric : report::AllMetrics()) {
    const std::string name = metric::AxisAt(metric).axis->name;
    SCOPED_TRACE(name);
    const bool measured = metric::kMetrics[metric::AxisAt(metric).metric].model[0] == '\0';
    if (measured) measuredAxes.push_back(metric);
    EXPECT_EQ(summary.find("<a href=\"#metric-" + name + "\">") != std::string::npos, measured);
    EXPECT_EQ(CountOf(html, "<section class=\"metric\" id=\"metric-" + name + "\">"),
              measured ? 1u : 0u);
  }
  const size_t metrics = measuredAxes.size();
  EXPECT_EQ(CountOf(html, "<section class=\"metric\""), metrics);
  // The anchor row says so under every metric; the two others have a number under each.
  EXPECT_EQ(CountOf(summary, "<td class=\"anchor\">anchor</td>"), metrics);
  EXPECT_EQ(CountOf(summary, "<td class=\"cell\""), 2 * metrics);
  EXPECT_EQ(CountOf(summary, "<br><small>mean of 1 clip</small>"), 2 * metrics);

  const std::vector<std::vector<std::string>> csv =
      csv_test::Parse(ReadFile(root.File("result/bdrate.csv")));
  ASSERT_GE(csv.size(), 2u);
  ASSERT_EQ(csv[0].size(), 12 + metrics);
  for (size_t m = 0; m < metrics; ++m) {
    EXPECT_EQ(csv[0][12 + m],
              std::string("bd_rate_percent_") + metric::AxisAt(measuredAxes[m]).axis->name);
  }
  for (const std::vector<std::string>& line : csv) {
    if (line.size() < 3 || line[2] != "(mean)" || line[1] == line[0]) continue;
    for (size_t m = 0; m < metrics; ++m) EXPECT_FALSE(line[12 + m].empty()) << line[1];
  }
}

TEST(ReportE2e, WritesTextCsvAndHtml) {
  TempDir dir;
  const int curves = WriteFixture(dir.path());
  const ProcessResult r = RunProgram(Zrreport(), {dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("2 of 2 tables read, 29 rows, 1 failed rows left out"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("anchor: X264 veryfast preset=veryfast\n"), std::string::npos);
  EXPECT_NE(r.out.find("X264 medium preset=medium      -10.00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("X265 fast preset=fast          -20.00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 failed row left out (decoder failed)"), std::string::npos);
  const std::string csv = ReadFile(dir.File("bdrate.csv"));
  EXPECT_EQ(CountOf(csv, "\n"), 1u + curves + 3u);  // header, one per curve, three means
  // A BD-rate column per metric the rows hold: the table alone has no PSNR-YUV.
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "anchor,configuration,clip,width,height,frames,metric,method,bd_rate_percent,"
            "bd_quality,status,note,bd_rate_percent_psnr-y,bd_rate_percent_psnr-yuv,"
            "bd_rate_percent_ssim-db");
  EXPECT_NE(csv.find(",n/a,the anchor has no curve for this clip,,,\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",ok,mean over 2 of 2 clips,-20.000000,-20.000000,-20.000000\n"),
            std::string::npos)
      << csv;
  const std::string html = ReadFile(dir.File("report.html"));
  // Each metric's section draws its curves: PSNR-YUV's lacks the table alone's.
  EXPECT_EQ(CountOf(html, "<g class=\"curve\""), static_cast<size_t>(3 * curves - 1));
  for (const char* metric : {"psnr-y", "psnr-yuv", "ssim-db"}) {
    EXPECT_NE(html.find(std::string("<section class=\"metric\" id=\"metric-") + metric + "\">"),
              std::string::npos)
        << metric;
  }
  EXPECT_EQ(CountOf(html, "<section class=\"metric\""), 3u);
  // The speed chart names its points; the three trade speed for bits, so all are Pareto-optimal
  // (the table alone's configuration has no mean BD-rate, so no point).
  for (const Config& c : kConfigs) {
    EXPECT_EQ(CountOf(html, std::string(c.shortName) + " " + c.preset + " " + c.optstring +
                                "</text></g>"),
              1u)
        << c.preset;
  }
  EXPECT_EQ(CountOf(html, "<circle class=\"pareto-mark\""), 3u);
}

// Measures the page in a 400-pixel-wide frame from a script of a probe page beside it (the
// report itself has none): the page's scrollWidth there, the smallest chart text in CSS pixels,
// the text of every SVG title, and per clip the per-frame charts and the crops the browser
// decoded. Each finding is one "key=value" line in the probe's <pre>.
const char kProbePage[] = R"(<!DOCTYPE html><html><body><pre id="out"></pre>
<iframe id="frame" src="report.html" style="width:400px;height:900px;border:0"></iframe>
<script>
document.getElementById('frame').addEventListener('load', function () {
  var doc = this.contentDocument, lines = [];
  lines.push('scrollWidth=' + doc.documentElement.scrollWidth);
  var smallest = 1e9;
  doc.querySelectorAll('svg.chart text').forEach(function (t) {
    var m = t.getScreenCTM();  // rotated text too: the length of the transformed x unit
    var px = parseFloat(doc.defaultView.getComputedStyle(t).fontSize) * Math.hypot(m.a, m.b);
    smallest = Math.min(smallest, px);
  });
  lines.push('smallestChartText=' + smallest.toFixed(2));
  doc.querySelectorAll('figure.frames').forEach(function (f) {
    var caption = f.querySelector('figcaption').textContent;
    var charts = f.querySelectorAll('svg.chart').length;
    var crops = 0;
    f.querySelectorAll('img.crop').forEach(function (img) {
      if (img.src.indexOf('data:image/png;base64,') === 0 && img.naturalWidth > 0) ++crops;
    });
    lines.push('frames=' + caption + '|' + charts + '|' + crops);
  });
  doc.querySelectorAll('svg title').forEach(function (t) {
    lines.push('title=' + t.textContent.replace(/\n/g, ' | '));
  });
  document.getElementById('out').textContent = lines.join('\n');
});
</script></body></html>)";

// The values of a probe line's key, in order.
std::vector<std::string> Found(const std::string& dom, const std::string& key) {
  std::vector<std::string> values;
  for (size_t at = dom.find(key + "="); at != std::string::npos; at = dom.find(key + "=", at + 1)) {
    if (at > 0 && dom[at - 1] != '\n' && dom[at - 1] != '>') continue;
    const size_t start = at + key.size() + 1;
    values.push_back(dom.substr(start, dom.find_first_of("\n<", start) - start));
  }
  return values;
}

// Drives the report in a 400-pixel frame from a probe page beside it (a page of its own, so the
// report's policy does not apply to the probe's script): clicks a legend entry and reads whether
// its curve is shown before, after one click and after two; measures the document's scrollWidth
// and every header cell (th) whose longest word does not fit in it (a word the browser broke
// over two lines); sorts the summary by a column and reads its first cells.
const char kInteractionProbe[] = R"(<!DOCTYPE html><html><body><pre id="out"></pre>
<iframe id="frame" src="report.html" style="width:400px;height:900px;border:0"></iframe>
<script>
document.getElementById('frame').addEventListener('load', function () {
  var doc = this.contentDocument, win = doc.defaultView, lines = [];
  lines.push('scripted=' + doc.documentElement.className);
  var entry = doc.querySelector('figure.rd ul.legend li[data-toggle]');
  var figure = entry.closest('figure');
  var curve = figure.querySelector('g.curve[data-curve="' + entry.getAttribute('data-toggle') + '"]');
  var shown = function () { return win.getComputedStyle(curve).display !== 'none'; };
  var states = [shown()];
  entry.click();
  states.push(shown());
  var others = 0;
  figure.querySelectorAll('g.curve').forEach(function (g) {
    if (g !== curve && win.getComputedStyle(g).display !== 'none') ++others;
  });
  entry.click();
  states.push(shown());
  lines.push('legend=' + states.join(',') + '|' + others);
  lines.push('scrollWidth=' + doc.documentElement.scrollWidth);
  var broken = [];
  doc.querySelectorAll('th').forEach(function (th) {
    var walker = doc.createTreeWalker(th, NodeFilter.SHOW_TEXT), node;
    while ((node = walker.nextNode())) {
      var re = /\S+/g, m;
      while ((m = re.exec(node.data))) {
        var range = doc.createRange();
        range.setStart(node, m.index);
        range.setEnd(node, m.index + m[0].length);
        var tops = {};
        Array.prototype.forEach.call(range.getClientRects(), function (r) {
          if (r.width > 0) tops[Math.round(r.top)] = 1;
        });
        if (Object.keys(tops).length > 1) broken.push(m[0]);
      }
    }
  });
  lines.push('headers=' + doc.querySelectorAll('th').length);
  lines.push('broken=' + broken.join(' '));
  var table = doc.querySelector('table.summary-table');
  var firstCells = function () {
    return Array.prototype.map.call(table.tBodies[0].rows, function (r) {
      return r.cells[1].textContent;
    }).join('/');
  };
  table.tHead.rows[0].cells[1].dispatchEvent(new MouseEvent('click', {bubbles: true}));
  lines.push('sortedUp=' + firstCells());
  table.tHead.rows[0].cells[1].dispatchEvent(new MouseEvent('click', {bubbles: true}));
  lines.push('sortedDown=' + firstCells());
  document.getElementById('out').textContent = lines.join('\n');
});
</script></body></html>)";

// Reads the report in two frames, one without scripts (sandboxed without them): whether the
// page's script ran in each, and how many of each kind of element each holds.
const char kScriptsOffProbe[] = R"(<!DOCTYPE html><html><body><pre id="out"></pre>
<iframe id="on" src="report.html"></iframe>
<iframe id="off" sandbox="allow-same-origin" src="report.html"></iframe>
<script>
var loaded = 0;
function count() {
  if (++loaded < 2) return;
  var on = document.getElementById('on').contentDocument;
  var off = document.getElementById('off').contentDocument;
  var lines = ['scripted=' + on.documentElement.className + '|' + off.documentElement.className];
  ['section.metric', 'table', 'svg.chart', 'g.curve', 'path.interpolant', 'ul.legend li',
   'a.csv', 'g.speed-point', 'table.summary-table td'].forEach(function (s) {
    lines.push('count=' + s + '|' + on.querySelectorAll(s).length + '|' +
               off.querySelectorAll(s).length);
  });
  document.getElementById('out').textContent = lines.join('\n');
}
document.getElementById('on').addEventListener('load', count);
document.getElementById('off').addEventListener('load', count);
</script></body></html>)";

TEST(ReportE2e, BrowserDrawsTheReport) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium not found on PATH (set ZR_CHROMIUM to its path; Debian: chromium)";
  }
  TempDir dir;
  const int curves = WriteFixture(dir.path());
  const std::string page = dir.File("report.html");
  ASSERT_EQ(RunProgram(Zrreport(), {dir.path(), "-o", page}).status, 0);

  {
    const ProcessResult dom = RunChromium(chromium, {"--dump-dom"}, page);
    ASSERT_EQ(dom.status, 0) << dom.err;
    // The script marks the page as it starts.
    EXPECT_NE(dom.out.find("<html lang=\"en\" class=\"js\">"), std::string::npos);
    // Three metrics the rows hold (PSNR-Y, PSNR-YUV from the sidecar, SSIM in dB), a section
    // each, with one drawn curve per configuration and clip (PSNR-YUV lacks the table alone's),
    // each drawn as the interpolant its BD-rate integrates, and the two compared on each shared
    // clip with their overlap shaded.
    EXPECT_EQ(CountOf(dom.out, "<section class=\"metric\""), 3u);
    EXPECT_EQ(CountOf(dom.out, "<g class=\"curve\""), static_cast<size_t>(3 * curves - 1));
    EXPECT_EQ(CountOf(dom.out, "<figure class=\"rd\">"), 3u * 3u);
    // (The table alone's SSIM is one value at every rate: its SSIM curve is drawn dashed.)
    EXPECT_EQ(CountOf(dom.out, "<path class=\"interpolant\""), static_cast<size_t>(3 * curves - 2));
    EXPECT_EQ(CountOf(dom.out, "<path class=\"overlap\""), 3u * 4u);
    EXPECT_EQ(CountOf(dom.out, "Bitrate (kbit/s, log scale)</text>"), 8u);  // no YUV points
    EXPECT_EQ(CountOf(dom.out, "PSNR-Y (dB)</text>"), 3u);
    EXPECT_EQ(CountOf(dom.out, "<table class=\"bd\">"), 3u * 2u);  // BD-rate, BD-quality
    EXPECT_EQ(CountOf(dom.out, "<table class=\"bd summary-table\">"), 1u);
    EXPECT_EQ(CountOf(dom.out, "<table class=\"speed\">"), 1u);
    EXPECT_EQ(CountOf(dom.out, "download=\"rd-"), 3u * 3u - 1);  // every drawn RD chart's CSV
    EXPECT_EQ(CountOf(dom.out, "download=\"speed-psnr-y.csv\""), 1u);
    EXPECT_NE(dom.out.find("-10.00 %"), std::string::npos);
    EXPECT_NE(dom.out.find("Encoding speed (frames/s, log scale)</text>"), std::string::npos);
    EXPECT_NE(dom.out.find("the anchor has no curve for this clip"), std::string::npos);
    // One script, the page's own.
    EXPECT_EQ(CountOf(dom.out, "<script"), 1u);
  }
  // Without scripts (a frame sandboxed without them, beside one with them): every section,
  // table, chart, curve, legend entry and CSV link is there as well.
  WriteFile(dir.File("noscript.html"), kScriptsOffProbe);
  const ProcessResult off = RunChromium(
      chromium, {"--allow-file-access-from-files", "--window-size=1000,1000", "--dump-dom"},
      dir.File("noscript.html"));
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(Found(off.out, "scripted"), std::vector<std::string>({"js|"}));
  const std::vector<std::string> counts = Found(off.out, "count");
  ASSERT_EQ(counts.size(), 9u) << off.out.substr(0, 2000);
  for (const std::string& count : counts) {
    const size_t bar = count.find('|');
    EXPECT_EQ(count.substr(bar + 1, count.rfind('|') - bar - 1), count.substr(count.rfind('|') + 1))
        << count;
    EXPECT_NE(count.substr(count.rfind('|') + 1), "0") << count;
  }

  const std::string shot = dir.File("shot.png");
  const ProcessResult screenshot =
      RunChromium(chromium, {"--screenshot=" + shot, "--window-size=1200,2000"}, page);
  ASSERT_EQ(screenshot.status, 0) << screenshot.err;
  ASSERT_TRUE(FileExists(shot)) << screenshot.err;
  int width = 0, height = 0;
  const long ink = InkedPixels(shot, width, height);
  ASSERT_GE(ink, 0) << "cannot decode " << shot;
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 2000);
  // Text, coloured table cells and curves: well over one pixel in a hundred; a blank or
  // unstyled page has almost none.
  EXPECT_GT(ink, 1200L * 2000 / 100) << "screenshot looks blank";
  if (const char* keep = std::getenv("ZR_KEEP_SCREENSHOT")) {
    WriteFile(keep, ReadFile(shot));
  }
}

// The page's script at work in a real browser: a legend entry hides and shows its curve, a
// heading sorts its table; at 400 pixels no header cell breaks a word and the page is no wider
// than the screen; and its policy admits no script but its own.
TEST(ReportE2e, BrowserLegendSortingPolicyAndPhone) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium not found on PATH (set ZR_CHROMIUM to its path; Debian: chromium)";
  }
  TempDir dir;
  WriteFixture(dir.path());
  const std::string page = dir.File("report.html");
  ASSERT_EQ(RunProgram(Zrreport(), {dir.path(), "-o", page}).status, 0);
  WriteFile(dir.File("probe.html"), kInteractionProbe);
  const ProcessResult dom = RunChromium(
      chromium, {"--allow-file-access-from-files", "--window-size=800,1000", "--dump-dom"},
      dir.File("probe.html"));
  ASSERT_EQ(dom.status, 0) << dom.err;
  ASSERT_EQ(Found(dom.out, "legend").size(), 1u) << dom.out.substr(0, 3000);
  EXPECT_EQ(Found(dom.out, "scripted")[0], "js");
  // Shown, hidden by a click while the others stay, shown again by a second.
  EXPECT_EQ(Found(dom.out, "legend")[0], "true,false,true|2");
  EXPECT_LE(std::stoi(Found(dom.out, "scrollWidth")[0]), 420);
  EXPECT_GT(std::stoi(Found(dom.out, "headers")[0]), 20);
  EXPECT_EQ(Found(dom.out, "broken")[0], "") << "header cells that break a word at 400 px";
  // The summary's PSNR-Y column: the best (most negative) first, then the other way round;
  // the anchor's text cell after the numbers both times, as is the table alone's n/a.
  const std::string up = Found(dom.out, "sortedUp")[0], down = Found(dom.out, "sortedDown")[0];
  EXPECT_EQ(up.substr(0, up.find("/")).substr(0, 8), "-20.00 %") << up;
  EXPECT_EQ(down.substr(0, down.find("/")).substr(0, 8), "-10.00 %") << down;

  // A script put into the page that the policy does not name never runs; the page's own does.
  std::string injected = ReadFile(page);
  const size_t body = injected.find("<body>");
  ASSERT_NE(body, std::string::npos);
  injected.insert(body + 6,
                  "<script>document.title='injected';document.documentElement.setAttribute("
                  "'data-injected','1');</script><img src=\"x\" "
                  "onerror=\"document.documentElement.setAttribute('data-handler','1')\">");
  WriteFile(dir.File("injected.html"), injected);
  const ProcessResult attacked = RunChromium(chromium, {"--dump-dom"}, dir.File("injected.html"));
  ASSERT_EQ(attacked.status, 0) << attacked.err;
  EXPECT_NE(attacked.out.find("<html lang=\"en\" class=\"js\">"), std::string::npos)
      << attacked.out.substr(0, 400);
  EXPECT_EQ(attacked.out.find("data-injected=\"1\""), std::string::npos);
  EXPECT_EQ(attacked.out.find("data-handler=\"1\""), std::string::npos);
  EXPECT_EQ(attacked.out.find("<title>injected</title>"), std::string::npos);
}

// zrreport -baseline on two real -compare runs (x264 medium as A, fast as B, one thread so the
// streams repeat): A against itself is identical output and passes the gate; B against A is a
// page styled as the report, whose sentences hold (per-frame charts and provenance of both
// folders are there), drawn by the browser; -o over one of A's tables is refused and A stays as
// it was.
TEST(ReportE2e, BaselineOfTwoRealRuns) {
  TempDir root;
  for (const char* side : {"A", "B"}) {
    const std::string work = root.File(std::string(side) + "/work");
    for (const std::string& folder : {root.File(side), work, work + "/clips", work + "/configure",
                                      root.File(std::string(side) + "/result")}) {
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    ASSERT_TRUE(testing_support::MakeTestSourceClip(work + "/clips/clip.yuv", 176, 144, 8));
    const std::string preset = side[0] == 'A' ? "medium" : "fast";
    WriteFile(work + "/configure/reg.xml",
              "<?xml version=\"1.0\"?>\n<tests>\n  <test yuvfile=\"clips/clip.yuv\" "
              "encodetype=\"100\" width=\"176\" height=\"144\" fps=\"25\" frameCount=\"8\" "
              "rc_mode=\"0\" preset=\"" +
                  preset + "\" optstring=\"preset=" + preset +
                  " threads=1\">\n    <QPISlice value=\"22;27;32;37\"/>\n  </test>\n</tests>\n");
    const ProcessResult run = RunProgram(BinaryFolder() + "zrharness", {"-compare"}, work, 600);
    ASSERT_EQ(run.status, 1) << run.out << run.err;
  }
  const std::string a = root.File("A/result"), b = root.File("B/result");

  const ProcessResult same =
      RunProgram(Zrreport(), {"-baseline", a, a, "-fail-above", "0", "-o", root.File("same.html")});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("| +0.00 % | +0.00 % | 1.000 (1 run each: no spread) | identical "
                          "output\n"),
            std::string::npos)
      << same.out;

  const std::string page = root.File("baseline.html");
  const ProcessResult r = RunProgram(Zrreport(), {"-baseline", a, b, "-o", page});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("(1 run each: no spread) | changed\n"), std::string::npos) << r.out;
  const std::string html = ReadFile(page);
  EXPECT_NE(html.find("<style>"), std::string::npos);
  EXPECT_EQ(html.find("No configuration has a curve to compare with the anchor's."),
            std::string::npos);
  EXPECT_EQ(html.find("The tables do not record how they were made."), std::string::npos);
  EXPECT_NE(html.find("<td>" + a + "/reg.xml.json</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>" + b + "/reg.xml.json</td>"), std::string::npos);
  EXPECT_EQ(CountOf(html, "<figure class=\"rd frames\">"), 1u);  // B against A's anchor

  // Refused before anything is read or written: A's files stay as they were.
  std::vector<std::string> before;
  const char* const kFiles[] = {"reg.xml.csv", "reg.xml.json", "reg.xml.frames.csv",
                                "reg.xml.crops"};
  for (const char* name : kFiles) before.push_back(ReadFile(a + "/" + name));
  for (const std::string& output : {a + "/reg.xml.csv", a + "/x.xml.csv"}) {
    const ProcessResult refused = RunProgram(Zrreport(), {"-baseline", a, b, "-o", output});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("it is a result file of " + a), std::string::npos) << refused.err;
  }
  for (size_t k = 0; k < before.size(); ++k) EXPECT_EQ(ReadFile(a + "/" + kFiles[k]), before[k]);
  EXPECT_FALSE(FileExists(a + "/x.xml.csv"));

  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium not found on PATH (set ZR_CHROMIUM to its path; Debian: chromium)";
  }
  const ProcessResult dom = RunChromium(chromium, {"--dump-dom"}, page);
  ASSERT_EQ(dom.status, 0) << dom.err;
  EXPECT_NE(dom.out.find("<h1>Regression: B against A</h1>"), std::string::npos);
  EXPECT_EQ(CountOf(dom.out, "<g class=\"curve\""), 2u);    // A's and B's curve of the clip
  EXPECT_EQ(CountOf(dom.out, "<table class=\"bd\">"), 3u);  // the pair's, BD-rate, BD-quality
}

// The bundled sample, run as scripts/run-sample.sh runs it, and its report drawn in chromium.
TEST(ReportE2e, TheSampleReportInABrowser) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium not found on PATH (set ZR_CHROMIUM to its path; Debian: chromium)";
  }
  TempDir dir;
  for (const char* folder : {"/work", "/work/configure", "/work/clips", "/result"}) {
    ASSERT_EQ(mkdir((dir.path() + folder).c_str(), 0755), 0);
  }
  // The bundled configuration with 16 of its 60 frames per clip, so the test takes seconds; the
  // rows, rate points and clips are the sample's.
  std::string config = ReadFile(ZR_SAMPLE_CONFIG);
  for (size_t at = config.find("frameCount=\"60\""); at != std::string::npos;
       at = config.find("frameCount=\"60\"", at)) {
    config.replace(at, 15, "frameCount=\"16\"");
  }
  WriteFile(dir.File("work/configure/sample.xml"), config);
  for (const char* source : {"testsrc2", "mandelbrot"}) {
    ASSERT_TRUE(testing_support::MakeTestSourceClip(
        dir.File("work/clips/" + std::string(source) + "_352x288.yuv"), 352, 288, 16, source));
  }
  const ProcessResult run =
      RunProgram(BinaryFolder() + "zrharness", {"-compare"}, dir.File("work"), 300);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const std::string page = dir.File("result/report.html");
  const ProcessResult report = RunProgram(
      Zrreport(), {dir.File("result"), "-anchor", "X264 veryfast preset=veryfast", "-o", page});
  ASSERT_EQ(report.status, 0) << report.out << report.err;
  EXPECT_EQ(report.err, "");
  WriteFile(dir.File("result/probe.html"), kProbePage);

  const ProcessResult dom =
      RunChromium(chromium,
                  {"--allow-file-access-from-files", "--window-size=1000,1000",
                   "--virtual-time-budget=10000", "--dump-dom"},
                  dir.File("result/probe.html"));
  ASSERT_EQ(dom.status, 0) << dom.err;
  const std::vector<std::string> width = Found(dom.out, "scrollWidth");
  ASSERT_EQ(width.size(), 1u) << dom.out.substr(0, 2000);
  EXPECT_LE(std::stoi(width[0]), 420);
  const std::vector<std::string> smallest = Found(dom.out, "smallestChartText");
  ASSERT_EQ(smallest.size(), 1u);
  EXPECT_GE(std::stod(smallest[0]), 10.0);

  // Every row's bitrate under the pointer: each table row's within the rounding of its title.
  std::vector<double> shown;
  for (const std::string& title : Found(dom.out, "title")) {
    for (size_t at = title.find("bitrate "); at != std::string::npos;
         at = title.find("bitrate ", at + 1)) {
      shown.push_back(std::atof(title.c_str() + at + 8));
    }
  }
  const std::string table = ReadFile(dir.File("result/sample.xml.csv"));
  int rows = 0;
  for (size_t at = table.find("\nclips/"); at != std::string::npos;
       at = table.find("\nclips/", at + 1)) {
    const std::string line = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    size_t field = 0;
    for (int k = 0; k < 8; ++k) field = line.find(", ", field) + 2;
    const double bitrate = std::stod(line.substr(field, line.find(',', field) - field));
    bool found = false;
    for (const double value : shown) found = found || std::fabs(value - bitrate) <= 0.0051;
    EXPECT_TRUE(found) << "bitrate " << bitrate << " kbit/s of the table is in no title";
    ++rows;
  }
  EXPECT_EQ(rows, 24);  // x264, x265 and SVT-AV1 at four rates on two clips

  // Per clip: a per-frame chart and the crops, decoded by the browser.
  for (const char* clip : {"clips/testsrc2_352x288.yuv", "clips/mandelbrot_352x288.yuv"}) {
    int charts = 0, crops = 0;
    for (const std::string& figure : Found(dom.out, "frames")) {
      if (figure.find(clip) == std::string::npos) continue;
      const size_t bar = figure.rfind('|', figure.rfind('|') - 1);
      charts += std::stoi(figure.substr(bar + 1));
      crops += std::stoi(figure.substr(figure.rfind('|') + 1));
    }
    EXPECT_GE(charts, 1) << clip;
    // Source, anchor and other, for each of the two other configurations (x265, SVT-AV1).
    EXPECT_EQ(crops, 6) << clip << ": source, anchor and other, twice";
  }
  EXPECT_EQ(CountOf(ReadFile(page), "<script"), 1u);
}

// A batch of 100 rows at 1080p (5 configurations x 5 clips x 4 rate points, 600 frames per row,
// each row with the crops a row keeps: 5 frames x 2 regions, source and decode, of the size of
// a noisy 64x64 PNG): its page stays under 10 MB.
TEST(ReportE2e, AHundredRowBatchAt1080pStaysUnderTenMegabytes) {
  TempDir dir;
  constexpr int kFramesPerRow = 600;
  std::string
      table = kHeader,
      frames =
          "row,frame,type,psnr_y,psnr_u,psnr_v,ssim_y,ssim_u,ssim_v,ms_ssim,xpsnr_y,xpsnr_u,"
          "xpsnr_v,xpsnr,ciede2000\n";
  std::string crops = "zrharness-crops 1\n";
  // Noise does not compress: 9000 bytes is about what a 64x64 RGB PNG of film grain takes.
  std::string image;
  uint32_t seed = 12345;
  while (image.size() < 12000) {
    seed = seed * 1103515245u + 12345u;
    image += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[seed >> 26];
  }
  int row = 0;
  for (int c = 0; c < 5; ++c) {
    for (int k = 0; k < 5; ++k) {
      for (int i = 0; i < 4; ++i) {
        ++row;
        const double psnr = 32 + 3 * i + 0.3 * c;
        table += "\nclips/clip" + std::to_string(k) + "_1920x1080.yuv, 1920, 1080, 0, 30.000000, " +
                 Num(psnr) + ", 0.950000, 0, " + Num(1000 * (i + 1) * (1 + 0.1 * c)) + ", X264,p" +
                 std::to_string(c) + ",preset=p" + std::to_string(c);
        for (int f = 0; f < kFramesPerRow; ++f) {
          const std::string value = Num(psnr + std::sin(f * 0.1 + c));
          frames += std::to_string(row) + "," + std::to_string(f) + "," +
                    (f % 32 == 0 ? "I" : "P") + "," + value + "," + value + "," + value +
                    ",0.950000,0.950000,0.950000,,,,,,\n";
        }
        for (const int f : {0, 150, 300, 450, 599}) {
          for (const int x : {0, 640}) {
            crops += std::to_string(row) + " " + std::to_string(f) + " " + std::to_string(x) +
                     " 0 64 64 1000 " + image + " " + image + "\n";
          }
        }
      }
    }
  }
  WriteFile(dir.File("big.xml.csv"), table);
  WriteFile(dir.File("big.xml.frames.csv"), frames);
  WriteFile(dir.File("big.xml.crops"), crops);
  const ProcessResult r = RunProgram(Zrreport(), {dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string html = ReadFile(dir.File("report.html"));
  EXPECT_LT(html.size(), 10u * 1000 * 1000);
  std::printf("page of 100 rows at 1080p: %zu bytes (crops file %zu bytes)\n", html.size(),
              crops.size());
  EXPECT_EQ(CountOf(html, "<figure class=\"rd frames\">"), 20u);
  EXPECT_EQ(CountOf(html, "src=\"data:image/png;base64,"), 60u);
}

// Bad input through the program: each case says what it prints and how it ends.
TEST(ReportE2e, BadInput) {
  TempDir dir;
  const std::string good = dir.File("good");
  ASSERT_EQ(mkdir(good.c_str(), 0755), 0);
  WriteFixture(good);
  const std::string broken = dir.File("broken");
  ASSERT_EQ(mkdir(broken.c_str(), 0755), 0);
  WriteFixture(broken);
  std::string sidecar = ReadFile(broken + "/tests.xml.json");
  sidecar.replace(sidecar.find("{\"row\": 1,"), 10, "{\"row\": 1,,");  // line 3 breaks
  WriteFile(broken + "/tests.xml.json", sidecar);
  WriteFile(broken + "/other.csv", "name,value\n");
  const std::string empty = dir.File("empty");
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // the start of standard error
  } cases[] = {
      {"missing folder",
       {dir.File("none")},
       1,
       "zrreport: " + dir.File("none") + ": no such folder\n"},
      {"empty folder", {empty}, 1, "zrreport: no result tables (NAME.csv) in " + empty + "\n"},
      {"malformed sidecar and a foreign table",
       {broken},
       0,
       "zrreport: other.csv:1: not a zrharness table"},
      {"unknown anchor", {good, "-anchor", "X999"}, 2, "zrreport: anchor \"X999\" is none"},
      {"no arguments", {}, 2, "zrreport: no result folder given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = RunProgram(Zrreport(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
  }
  // The broken sidecar is named with its line; its table is still reported.
  const ProcessResult r = RunProgram(Zrreport(), {broken});
  EXPECT_NE(r.err.find("zrreport: tests.xml.json:3: not valid JSON: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; tests.xml.csv read alone\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("X265 fast preset=fast"), std::string::npos);
}

}  // namespace
