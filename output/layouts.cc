/*
 * Turns layout JSON into ReportLayout and WindowLayout values. The readers throw at the first
 * missing key, wrong type or unknown word, and guarded() turns that into a Status. The three
 * accessors share one result that stored() builds on first use, while parseReportLayout runs the
 * same report reader on the caller's text and leaves that result alone.
 */
#include "output/layouts.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "output/resources.h"

namespace ech31 {
namespace {

using nlohmann::json;

// The view returned points into the resource table, so no text is copied.
std::string_view resourceText(const char* name) {
  const auto& r = resources();
  auto it = r.find(name);
  if (it == r.end()) throw std::runtime_error(std::string("falta el recurso ") + name);
  return it->second;
}

// A value that is no object, such as null, gives a default FontSpec; inside an object each missing
// key takes its own default, with -1 for a colour not given.
FontSpec fontOf(const json& j) {
  FontSpec f;
  if (!j.is_object()) return f;
  f.face = j.value("face", "");
  f.size = j.value("size", 0);
  f.weight = j.value("weight", 0);
  f.italic = j.value("italic", false);
  f.color = j.value("color", -1);
  return f;
}

// The match is case-sensitive: "right" is accepted, "Right" throws.
Justify justifyOf(const std::string& s) {
  if (s == "right") return Justify::Right;
  if (s == "center") return Justify::Center;
  if (s.empty() || s == "left") return Justify::Left;
  throw std::runtime_error("justificación desconocida: " + s);
}

// Keys read with at() are required and throw when absent; those read with value() are optional and
// fall back to the default given.
ReportLayout readReportLayout(std::string_view text, std::string_view report) {
  json doc = json::parse(text);
  const json& r = doc.at("reports").at(std::string(report));
  ReportLayout l;
  l.name = report;
  l.paperWidth = r.at("paper").at("width");
  l.paperHeight = r.at("paper").at("height");
  // Any other orientation word counts as portrait and raises no error.
  l.landscape = r.at("paper").value("orientation", "portrait") == "landscape";
  const json& body = r.at("body");
  l.bodyX = body.at("x");
  l.bodyY = body.at("y");
  l.bodyWidth = body.at("width");
  l.bodyHeight = body.at("height");
  l.defaultFont = fontOf(r.at("defaultFont"));
  const json& group = r.at("group");
  const json& detail = r.at("detail");
  l.groupVariable = group.at("variable");
  l.bandX = detail.at("x");
  l.bandGap = detail.at("gap");
  l.bandWidth = detail.at("width");
  l.bandHeight = detail.at("height");

  // The group and the band come from their own JSON sections but are stored as the first two
  // controls, so the numbering check below requires them to be 1 and 2, and the first listed
  // control to be 3.
  ReportControl g;
  g.number = group.at("number");
  g.name = group.value("name", "");
  g.kind = "group";
  g.variable = l.groupVariable;
  ReportControl b;
  b.number = detail.at("number");
  b.name = detail.value("name", "");
  b.kind = "band";
  b.x = l.bandX;
  b.width = l.bandWidth;
  b.height = l.bandHeight;
  l.controls.push_back(g);
  l.controls.push_back(b);
  for (const json& c : r.at("controls")) {
    ReportControl rc;
    rc.number = c.at("number");
    rc.name = c.at("name");
    rc.kind = c.at("kind");
    rc.text = c.value("text", "");
    rc.variable = c.value("variable", "");
    rc.picture = c.value("picture", "");
    rc.x = c.at("x");
    rc.y = c.at("y");
    // -1 marks a size the layout does not give.
    rc.width = c.value("width", -1);
    rc.height = c.value("height", -1);
    if (c.contains("font")) rc.font = fontOf(c.at("font"));
    rc.justify = justifyOf(c.value("justify", "left"));
    rc.offset = c.value("offset", 0);
    // An empty "fit" object still sets a minimum size, 6; with no "fit" key the field keeps its
    // initial value.
    if (c.contains("fit")) rc.fitMinSize = c.at("fit").value("minSize", 6);
    if (c.contains("flow")) {
      const json& f = c.at("flow");
      // Once "flow" is present, its variable and target are both required.
      rc.flowVariable = f.at("variable");
      rc.flowInto = f.at("into");
      rc.flowMinSize = f.value("minSize", 6);
    }
    // "group" and "band" are refused here, as only the two controls built above may have those
    // kinds.
    if (rc.kind != "text" && rc.kind != "field" && rc.kind != "line" && rc.kind != "image") {
      throw std::runtime_error("tipo de control desconocido: " + rc.kind);
    }
    l.controls.push_back(std::move(rc));
  }
  // Position and number must agree: numbers 1, 2, 4 fail at index 2, where 3 is expected. Gaps,
  // duplicates and a wrong order are all caught this way.
  for (size_t i = 0; i < l.controls.size(); ++i) {
    if (l.controls[i].number != static_cast<int>(i + 1)) {
      throw std::runtime_error("los controles del informe no van numerados de 1 en 1 desde 1");
    }
  }
  return l;
}

// Position and size are required for window controls, and kinds and numbers are taken as they
// stand.
WindowLayout readWindowLayout(std::string_view text, std::string_view window) {
  json doc = json::parse(text);
  const json& w = doc.at("windows").at(std::string(window));
  WindowLayout l;
  l.name = window;
  l.caption = w.at("caption");
  l.width = w.at("width");
  l.height = w.at("height");
  l.centred = w.value("centred", true);
  for (const json& c : w.at("controls")) {
    WindowControl wc;
    wc.number = c.at("number");
    wc.name = c.at("name");
    wc.kind = c.at("kind");
    wc.x = c.at("x");
    wc.y = c.at("y");
    wc.width = c.at("width");
    wc.height = c.at("height");
    wc.attributes = c.value("attributes", "");
    wc.text = c.value("text", "");
    l.controls.push_back(std::move(wc));
  }
  return l;
}

// Runs `read`, turning what it throws into a kLayoutError naming `what`.
template <typename Read>
Status guarded(std::string_view what, Read read) {
  try {
    read();
    return Status::Ok();
  } catch (const std::exception& e) {
    // A missing resource reads "No se puede leer el diseño ECH31001: falta el recurso
    // ECH31001.json".
    return {kLayoutError, "No se puede leer el diseño " + std::string(what) + ": " + e.what()};
  }
}

// The stored layouts, read once; a failure leaves an empty layout and says why.
struct Stored {
  ReportLayout report;
  WindowLayout window;
  Status status;
};

const Stored& stored() {
  // Initialising a function-local static runs once even when several threads arrive together; the
  // others wait for it.
  static const Stored s = [] {
    Stored out;
    out.status = guarded("ECH31001", [&] {
      const std::string_view text = resourceText("ECH31001.json");
      // The report is read first: if it fails, the window is not read and both stay empty; if only
      // the window fails, the report remains filled beside the error status.
      out.report = readReportLayout(text, "Report");
      out.window = readWindowLayout(text, "ProgressWindow");
    });
    return out;
  }();
  return s;
}

}  // namespace

Status parseReportLayout(std::string_view json, std::string_view report, ReportLayout& out) {
  return guarded(report, [&] { out = readReportLayout(json, report); });
}

// This may be the first call made, since it triggers the parse itself.
Status storedLayoutsStatus() {
  return stored().status;
}

const ReportLayout& voucherReportLayout() {
  return stored().report;
}

const WindowLayout& progressWindowLayout() {
  return stored().window;
}

}  // namespace ech31
