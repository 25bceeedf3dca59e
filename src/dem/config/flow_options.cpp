// After the keyword loop: the DEM's header, the option log, the settings that
// depend on the DEM or on one another, the checks of combinations that
// cannot run, and the initiation criteria.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "dem/conditioning/output_clash.h"
#include "dem/conditioning/run_settings.h"
#include "dem/config/flow_run.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/text.h"

namespace stormreach {
namespace {

// A number with five decimals in a 12-character field, left-adjusted.
std::string FiveDecimals(double value) {
  // A large double can need over 300 characters with %f. snprintf cuts the text at the buffer's 63
  // characters and a terminator instead of writing past it. The cell size 10 gives "    10.00000",
  // which is trimmed to "10.00000".
  char text[64];
  std::snprintf(text, sizeof text, "%12.5f", value);
  return Trim(text);
}

std::string IntegerText(int32_t value) { return std::to_string(value); }

// The argument's type picks the overload, and with it the field of the message that carries the
// number, so a float is handed on as a float and is not widened to double. An int64_t would match
// the three numeric overloads equally well and not compile; cast it first.
void Line(std::string_view text) { WriteMessage(text); }
void Line(std::string_view text, float value) { WriteMessage(text, {.r4Value = value}); }
void Line(std::string_view text, double value) { WriteMessage(text, {.r8Value = value}); }
void Line(std::string_view text, int32_t value) { WriteMessage(text, {.i4Value = value}); }
void Blank() { WriteMessage(""); }

// A label that begins a sentence.
std::string Capitalized(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char above 127 can be
  // negative, hence the cast to unsigned char. An empty label is returned as it came.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// Used where a run cannot go on at all. Callers have no return after it and rely on control not
// coming back, unlike Error, which lets the remaining checks run.
[[noreturn]] void Fatal(std::string_view text) {
  StopWithReport({.custom1 = std::string(text), .abort = true});
}

// Checks, completes and logs the options of one run. It works in place on the DEM header, the
// values of the call and the shared run settings, so the steps depend on one another's results and
// their order in Run matters. Most option errors set errorFlag and let the checks continue, so
// that one pass shows several of them; Run looks at the flag once, after PreferentialFlow.
class OptionChecks {
 public:
  OptionChecks(DEM_type& dem, FlowRunValues& values) : dem_(dem), v_(values), s_(FlowRunSettings()) {}

  // False means the run must stop. By then a reason has been reported, and whatever the earlier
  // steps completed stays in the DEM, the values and the settings.
  bool Run(const ProvenanceRecord* provenance) {
    // The order counts: the body check needs the columns, rows and bit depth of a loaded header.
    // OutputsClash is true on trouble, the reverse of the other two. Nothing has been converted or
    // created when one of these refuses the run.
    if (!LoadHeader() || !BodyMatchesHeader() || OutputsClash()) return false;
    if (provenance != nullptr) dem_.provenance = *provenance;
    std::cout << '\n' << std::flush;  // console only; not part of the log
    LogDem();
    LogUnits();
    // Taken only after LogUnits, which may convert a header in feet to metres. Read earlier, it
    // would give wrong cell counts for a DEM in feet.
    c_ = dem_.cellsize;
    CompleteCellSizeValues();
    LogAreaAndNodata();
    SmoothingLength();
    LengthScales();
    ChannelMasks();
    CriteriaKind();
    InitiationBuffer();
    InitiationAreas();
    SelectiveEnforcement();
    PreferentialFlow();
    // Errors from the steps above have been gathered until here. The steps below copy settings
    // into the criteria and must not do so from a rejected set.
    if (v_.errorFlag != 0) {
      WriteMessage("Error with inputs");
      return false;
    }
    Decay();
    // The smaller of the two decides, so one negative length is enough: -1 and 100 give -1 and
    // stop the process. Runs without channels, calibration runs and runs with a criteria table do
    // not need these lengths.
    if (std::min(s_.minLengthLow, s_.minLengthHigh) < 0.0f && !v_.noChannels && !v_.calibrate &&
        !s_.useCriteriaTable) {
      Fatal("Need to specifiy high and low gradient minimum flow length");
    }
    // Must come before Criteria, which copies the gradient limits, the exponent and the thresholds
    // into the record and would otherwise copy the "not given" values.
    Defaults();
    if (!Criteria()) return false;
    LogRemaining();
    return true;
  }

 private:
  DEM_type& dem_;
  FlowRunValues& v_;
  FlowRunSettingsType& s_;
  // Stays 0 until Run sets it. CompleteCellSizeValues, CellsOf, InitiationBuffer and ConvertAreas
  // divide by it, so none of them may be called earlier.
  double c_ = 0.0;  // cell size, metres

  // Reports and marks the run as failed but returns, so the caller goes on to its next check.
  void Error(std::string_view text) {
    Report({.custom1 = std::string(text)});
    v_.errorFlag = -1;
  }
  void ErrorWithSource(std::string_view text) {
    Report(kFlowRunSource, text);
    v_.errorFlag = -1;
  }

  bool LoadHeader() {
    // A header that is already set is kept and not read again; the DEM's status is then left as it
    // was.
    if (dem_.HeaderIsSet()) return true;
    Line("Loading DEM header information");
    dem_.ReadDEMHeader();
    if (dem_.status != 0) {
      Report(kFlowRunSource, "readheader failed");
      dem_.status = -1;
      return false;
    }
    dem_.status = -1;  // the run decides the final status
    return true;
  }

  // Grids are made from the header (the initiation mask) before the DEM is
  // read, so a header that promises more cells than its body holds is
  // refused first: it would size them from a lie. A DEM whose elevations
  // are held already has shown its body.
  bool BodyMatchesHeader() {
    // With elevations in memory the file is not looked at, so it need not exist.
    if (hasDataR4(dem_.elev)) return true;
    const std::string body = TrimRight(dem_.demFile) + ".flt";
    std::error_code ec;
    const auto size = std::filesystem::file_size(body, ec);
    // A bit depth of 32 gives 4 bytes and 16 gives 2. A depth below 8 cannot be a whole byte and
    // counts as 4-byte cells.
    const int64_t bytesPerCell = dem_.bitDepth >= 8 ? dem_.bitDepth / 8 : 4;
    int64_t needed = 0;
    // On an error file_size returns the largest unsigned value, which would pass for a huge file,
    // so ec has to be tested first. The product is overflow-checked, since a wrapped one could
    // look small enough. For 1000 columns, 2000 rows and 4 bytes, needed is 8,000,000; a longer
    // file is accepted too. Both dimensions are positive here, so the cast of needed to unsigned
    // loses nothing.
    if (!ec && dem_.ncols > 0 && dem_.nrows > 0 &&
        !__builtin_mul_overflow(static_cast<int64_t>(dem_.ncols) * bytesPerCell, static_cast<int64_t>(dem_.nrows),
                                &needed) &&
        static_cast<uint64_t>(needed) <= size) {
      return true;
    }
    // A body that cannot be sized, a column or row count of 0 or less, and an overflowing product
    // end here as well, under the same message.
    Report({.code = 5, .calledFrom = std::string(kFlowRunSource), .fileName = body,
            .custom1 = "DEM body is shorter than its header says"});
    // LoadHeader leaves the status alone when the header was set beforehand, so it is set here for
    // that case.
    dem_.status = -1;
    return false;
  }

  // Every output the run will write, checked before any work: the gradient
  // and plan-curvature rasters part way through the conditioning, the
  // top-point shapefiles of the channel masks in the flow directions, and the
  // contour-length and accumulation rasters of the accumulation. Under the
  // name of a file the run reads (the DEM, a mask, the criteria IDs or table,
  // the keyword file) an output would replace it, before a later step or the
  // next run reads it; under one name the second output would replace the
  // first. Such names are refused, and the inputs stay as they were.
  bool OutputsClash() {
    const std::vector<RunOutput> outputs = RunOutputs(dem_);
    const std::string source(kFlowRunSource);
    for (size_t i = 0; i < outputs.size(); ++i) {
      // Starting at i + 1 compares each pair once and no output with itself: three outputs give
      // the pairs 0-1, 0-2 and 1-2.
      for (size_t j = i + 1; j < outputs.size(); ++j) {
        if (!OutputsShareAFile(outputs[i], outputs[j])) continue;
        const bool rasters = !outputs[i].shapefile && !outputs[j].shapefile;
        Report({.calledFrom = source, .fileName = outputs[i].name,
                .custom1 = Capitalized(outputs[i].what) + " and " + outputs[j].what +
                           (rasters ? " name the same raster" : " share one name")});
        return true;
      }
    }
    // Later outputs (the conditioned DEM, the accumulation) are checked
    // against these files too.
    s_.keywordInputs = CallInputs();
    // Contour lengths count as an output only when specific contributing area is in use.
    const bool contourLengthsWritten = s_.useSpecificArea;
    for (const RunOutput& output : outputs) {
      if (OutputClashesWithInput(dem_, output.name, source.c_str(),
                                 {.contourLengthsAreOutput = contourLengthsWritten, .surfaceGridsAreOutput = true,
                                  .output = Capitalized(output.what), .outputIsShapefile = output.shapefile})) {
        return true;
      }
    }
    return false;
  }

  // The files this call reads beyond those the settings name: the keyword
  // file, the nodata and water masks, the lakes to flatten, the lines to
  // excavate and the channel-initiation points.
  std::vector<RunInput> CallInputs() const {
    std::vector<RunInput> inputs;
    const auto add = [&inputs](RunInput input) {
      // Optional files that were not named arrive as empty strings and are dropped, so they cannot
      // take part in a comparison.
      if (!input.name.empty()) inputs.push_back(std::move(input));
    };
    add({"the keyword file", TrimRight(v_.keywordFile), true});
    for (const NodataMaskType& mask : v_.nodataMasks) add(RasterOrShapefileInput("nodata mask", mask.file));
    for (const WaterMaskType& mask : v_.waterMasks) add(RasterOrShapefileInput("water mask", mask.file));
    for (const LakeFlattenType& lake : v_.lakeFlattenList) add({"the hydroflatten lake shapefile", TrimRight(lake.file)});
    for (const std::string& file : v_.lineExcavateFiles) add({"the line excavation shapefile", TrimRight(file)});
    for (const InitiationPointFileType& points : v_.initPointFiles) {
      add({"the channel initiation point shapefile", TrimRight(points.fileName)});
    }
    return inputs;
  }

  // Runs before LogUnits, so the cell size is logged as the header holds it at that point, before
  // any conversion from feet.
  void LogDem() {
    Line("DEM file: " + TrimRight(dem_.demFile));
    Line(IntegerText(dem_.ncols) + " columns");
    Line(IntegerText(dem_.nrows) + " rows");
    Line("Cellsize = " + FiveDecimals(dem_.cellsize));
  }

  void LogUnits() {
    if (dem_.units == 'm') {
      Line("DEM units = meters");
    } else if (dem_.units == 'f') {
      const std::string stars(55, '*');
      Line("DEM units = feet");
      Line(stars);
      Line("All values in Sallow_parameters file are metric units");
      Line(" DEM unit conversions are done internally");
      Line(" Output grids are converted back to english units");
      Line(stars);
      // The conversion comes after the banner and before Run reads the cell size; everything later
      // in Run works in metres.
      dem_.DEMHeaderToMeters();
    } else {
      // With any other unit code the header's numbers stay as they are and only the code is
      // changed, so later readers of the field find a known unit.
      Line("Unknown DEM units");
      Line("Assuming metric");
      dem_.units = 'm';
    }
  }

  // Values given per area or wanting a grid: only now is the cell size known.
  void CompleteCellSizeValues() {
    for (WaterMaskType& mask : v_.waterMasks) {
      // Without an area the mask keeps the patch size it already has.
      if (!mask.minPatchArea) continue;
      // At 10 m cells an area of 1000 square metres is 10 cells. An area of 30 gives 0.3, rounds
      // to 0 and is raised to 1 below. The clamp comes before the cast because converting a double
      // outside the int32_t range is undefined.
      const double cells = std::round(static_cast<double>(*mask.minPatchArea) / (c_ * c_));
      mask.minPatchSize = std::max(1, static_cast<int32_t>(std::clamp(cells, -2.0e9, 2.0e9)));
    }
    // Made only when a point file asked for it and no mask is held yet, so an existing mask is not
    // overwritten. The grid takes its shape from the header, which BodyMatchesHeader has already
    // checked against the file.
    if (v_.needInitMask && !hasDataI1(s_.initMask)) {
      CreateGrid(s_.initMask, {.gridTemplate = &dem_, .initialValue = 0.0f});
      if (s_.initMask.status != 0) {
        Report({.code = 200, .objectName = "initMask", .custom1 = "Unable to create initMask grid"});
        // A failed allocation is treated like an option error: the other checks still run, and Run
        // stops at its errorFlag test.
        v_.errorFlag = -1;
      } else if (DebugDEM()) {
        Line("createGrid for initmask");
      }
    }
  }

  void LogAreaAndNodata() {
    Blank();
    Line(s_.useSpecificArea ? "Using specific contributing area" : "NOT using specific contributing area");
    Blank();
    Line("  nodata = " + FiveDecimals(dem_.nodata));
    Line(v_.zeroIsNodata ? " Zero elevation values interpreted as nodata" : " Zero elevation values included");
  }

  void SmoothingLength() {
    // Zero stands for "not given" and becomes two cell widths: 10 m cells give a length of 20 m
    // and a half length of 10 m. PreferentialFlow later falls back on both values, so this step
    // has to precede it.
    if (s_.smoothLength == 0.0f) s_.smoothLength = static_cast<float>(2.0 * c_);
    if (s_.dinfOnly) {
      Line("D-infinity flow directions");
      Line("  Bcon calculated over DEM cell length");
    } else {
      Line("Smoothed flow directions");
      Line("  Smoothing length (m) = ", s_.smoothLength);
    }
    s_.smoothHalfLength = 0.5f * s_.smoothLength;
    SetContourRadius(s_.smoothHalfLength);
  }

  void LengthScales() {
    // A length of 0 or less falls back on the DEM's own length scale. That scale may itself be
    // unset, which is why both lengths are tested again before they are halved.
    if (s_.curvatureLength <= 0.0f) s_.curvatureLength = static_cast<float>(dem_.len_scale);
    if (s_.gradientLength <= 0.0f) s_.gradientLength = static_cast<float>(dem_.len_scale);
    if (s_.curvatureLength <= 0.0f || s_.gradientLength <= 0.0f) {
      Fatal("Length scales for gradient and plan curvature for channel initiation not set");
    }
    s_.gradientHalfLength = 0.5f * s_.gradientLength;
    s_.curvatureHalfLength = 0.5f * s_.curvatureLength;
  }

  void ChannelMasks() {
    // The maxima start at 0, so they describe this list of masks only. Dig depths of 2 and 5 give
    // 5; an empty list, or one with only negative values, leaves 0.
    s_.maxDigDepth = 0.0f;
    s_.maxMaskSlope = 0.0f;
    for (const ChannelMaskType& mask : s_.channelMasks) {
      s_.maxDigDepth = std::max(s_.maxDigDepth, mask.digDepth);
      s_.maxMaskSlope = std::max(s_.maxMaskSlope, mask.maxSlope);
      // The two tests are independent, so one mask can report both errors. The preferential-flow
      // settings must be given for a selective mask to be accepted.
      if (mask.selective) {
        if (mask.topPoint) ErrorWithSource("Cannot use TOP POINT with selective enforcement");
        if (s_.selectiveEnforcement) Line("Selective Enforcement for this channel mask");
        else ErrorWithSource("Selective Enforcement List not provided");
      }
      Line(" Channel mask: " + mask.file);
      Line(" Dig value (m): ", mask.digDepth);
      Line(" Dig radius (m): ", mask.radius);
      Line(" Cutoff slope: ", mask.maxSlope);
      // Forcing takes precedence: with both flags set, only the forced case is logged.
      if (mask.initAll) Line(" Force initiation");
      else if (mask.init) Line(" Allow initiation");
      if (mask.directional) {
        Line(mask.upstream ? "Directional enforcement going upstream" : "Directional enforcement going downstream");
      }
      if (mask.offset) Line(" Offset is on");
      if (mask.topPoint) {
        Line("  Intiation will be enforced at the upper end of the channel mask");
        Line("    Top point radius (m): ", mask.pointRadius);
        // Looked at only for masks with a top point; the flag on its own has no effect here. It
        // needs the mask's own directional flow lines.
        if (mask.topDirectional) {
          if (mask.directional) Line("    Upper-end points based on directional flow paths");
          else Error("For TOP POINT DIRECTIONAL, you need to specify DIRECTIONAL flow lines");
        }
      }
      Blank();
    }
  }

  void CriteriaKind() {
    if (s_.useCriteriaTable) {
      Line("Using spatially variable initiation criteria");
      // The ID raster wins when both are named; the shapefile is logged only if the raster name is
      // blank.
      if (Trim(s_.criteriaIdRaster).empty()) Line("  Initiation ID polygon shapefile: " + s_.criteriaIdShapefile);
      else Line("  Initiation ID raster: " + s_.criteriaIdRaster);
      Line("  Initiation-criteria csv file: " + s_.criteriaCsvFile + ".csv");
    } else {
      Line("Using spatially uniform initiation criteria");
    }
    Blank();
  }

  // Radius in whole cells, rounded up. No buffer reaches past the grid's
  // diagonal, so a longer radius counts as the diagonal: the count then
  // fits in 4 bytes whatever the radius, and the work it sizes stays
  // within the grid's.
  int32_t CellsOf(double radius) const {
    const double diagonal = std::ceil(std::hypot(static_cast<double>(dem_.ncols), static_cast<double>(dem_.nrows)));
    double cells = std::trunc(radius / c_);
    // A remainder adds one cell. At 10 m cells a radius of 25 gives 2 and then 3, while 20 stays
    // at 2.
    if (std::fmod(radius, c_) > 0.0) cells += 1.0;
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // the diagonal. A grid of 300 by 400 cells caps the count at 500, and the cast below stays in
    // range.
    if (!(cells <= diagonal)) cells = diagonal;
    return static_cast<int32_t>(cells);
  }

  void InitiationBuffer() {
    if (s_.initBufferInnerRadius > 0.0) {
      s_.initBufferInner = CellsOf(s_.initBufferInnerRadius);
      Line("Initiation point buffer, inner radius (m) = ", s_.initBufferInnerRadius);
      Line("  Number of DEM cells = ", s_.initBufferInner);
    } else {
      Line("No inner initiation point buffer applied");
    }
    if (s_.initBufferOuterRadius > 0.0) {
      s_.initBufferOuter = CellsOf(s_.initBufferOuterRadius);
      Line("Initiation point buffer, outer radius (m) = ", s_.initBufferOuterRadius);
      Line("  Number of DEM cells = ", s_.initBufferOuter);
      // An outer buffer exists to apply overrides, so at least one must be given. A negative area
      // and a relief of exactly -9999 both mean "none". An area of 0 passes this test but is
      // logged as no override.
      if (s_.areaOverride < 0.0f && s_.localReliefOverride == -9999.0f) {
        Error("No overrides specified for the outer initiation buffer");
      } else {
        if (s_.areaOverride > 0.0f) {
          Line("  Area override (m2) = ", s_.areaOverride);
          // Converts the setting itself from square metres to cells, after the original was
          // logged. At 10 m cells 500 becomes 5. It must happen once per run, as a second pass
          // would divide again.
          s_.areaOverride /= static_cast<float>(c_ * c_);
          Line("    In DEM cells = ", s_.areaOverride);
        } else {
          Line("  No area override");
        }
        if (s_.localReliefOverride > -9999.0f) Line("  Local relief override = ", s_.localReliefOverride);
        else Line("  No local relief override");
      }
    }
    Blank();
  }

  void InitiationAreas() {
    const auto list = [](std::string_view heading, const std::vector<std::string>& files) {
      if (files.empty()) return;
      Line(heading);
      for (const std::string& file : files) Line("  File = " + file);
      Blank();
    };
    list("Initiation will be precluded within no-initiation polygons", s_.noInitFiles);
    list("Initiation will be precluded outside initiation polygons", s_.initFiles);
  }

  void SelectiveEnforcement() {
    if (!s_.selectiveEnforcement) return;
    Line("Selective Drainage Enforcement will be used");
    Line("  Using preferential flow raster: ");
    Line("    " + s_.preferentialFlowRaster);
    Line("  Buffer = ", s_.selectiveBuffer);
  }

  void PreferentialFlow() {
    // Needs a non-empty coefficient list; the indices used below need four entries. One positive
    // coefficient is enough to make largest positive.
    const float largest = *std::max_element(s_.d8Coef.begin(), s_.d8Coef.end());
    if (s_.usePreferentialFlow) {
      Line("Flow paths will follow preferrential directions");
      if (largest > 0.0f) {
        Line("  based on steepest descent, plan curvature, and aspect");
        Line("  Relative importance of each based on D8coef values:");
        Line("  Steepest Descent: ", s_.d8Coef[0]);
        Line("  Plan Curvature: ", s_.d8Coef[1]);
        Line("  Aspect: ", s_.d8Coef[2]);
        Line("  Accumulation: ", s_.d8Coef[3]);
        Line(" using these length scales:");
        if (s_.d8PlanLength <= 0.0f) s_.d8PlanLength = s_.curvatureLength;
        if (s_.d8AspectLength <= 0.0f) s_.d8AspectLength = s_.smoothLength;
        Line(" Plan Curvature: ", s_.d8PlanLength);
        Line("  Aspect: ", s_.d8AspectLength);
        Blank();
        if (s_.d8PlanHalfLength == 0.0f && s_.d8Coef[1] > 0.0f) Error("Length scale for plan curvature not specified");
        if (s_.d8AspectHalfLength == 0.0f && s_.d8Coef[2] > 0.0f) Error("Length scale for aspect not specified");
        // Leaves before the assignments below, which would replace the lengths given for the
        // individual factors.
        return;
      }
      Line(" based on four factors");
    }
    // Reached without preferential flow, or with it when no coefficient is positive. Any D8
    // lengths given are overwritten by the channel-initiation and smoothing lengths, so
    // SmoothingLength and LengthScales must have run.
    s_.d8PlanLength = s_.curvatureLength;
    s_.d8AspectLength = s_.smoothLength;
    s_.d8PlanHalfLength = s_.curvatureHalfLength;
    s_.d8AspectHalfLength = s_.smoothHalfLength;
  }

  void Decay() {
    // Zero, a negative value and NaN all mean no decay. This step only logs; it changes no
    // setting.
    if (!(s_.decayConductivity > 0.0)) return;
    Line("Flow accumulation will decay with distance");
    Line("  Decay rate function of surface gradient and ");
    Line("  specified hydraulic conductivity, duration, and");
    Line("  proportion lost.");
    Line("  Conductivity (m/hr) = ", s_.decayConductivity);
    Line("  Duration (hrs) = ", s_.decayDuration);
    Line("  Proportion = ", s_.decayProportion);
    Blank();
  }

  void Defaults() {
    if (!s_.useCriteriaTable) {
      // For the two limits 0 means "not given", but for the exponent a negative value does, so an
      // exponent of 0 is kept as entered.
      if (s_.lowGradientUpperLimit == 0.0f) s_.lowGradientUpperLimit = 0.25f;
      if (s_.highGradientLowerLimit == 0.0f) s_.highGradientLowerLimit = 0.4f;
      if (s_.slopeExponent < 0.0f) s_.slopeExponent = 2.0f;
    }
    // Five cell widths, but at least 50 m: 2 m cells give 50 and 30 m cells give 150.
    if (s_.cutLength == 0.0f) s_.cutLength = std::max(50.0f, static_cast<float>(5.0 * c_));
    if (s_.cutDepth == 0.0f) s_.cutDepth = 5.0f;
    if (v_.calibrate || v_.noChannels) {
      // Replaces thresholds that were given as well as missing ones. The value is neither 0 nor
      // -9999, so Criteria does not reject these runs for a missing threshold.
      s_.planThresholdLowGradient = s_.planThresholdHighGradient = s_.slopeAreaLow = s_.slopeAreaHigh = 999999.0f;
    }
  }

  bool Criteria() {
    // A run in the same process before this one may have built criteria.
    s_.criteria.clear();
    s_.criteriaRow = {};
    DestroyGrid(s_.criteriaIdGrid);
    if (s_.useCriteriaTable) {
      Line("Reading initiation-criteria files");
      // The reader returns 0 on success and reports its own failures. The uniform record below is
      // not built in this case.
      return ReadInitiationCriteria(dem_) == 0;
    }
    // The "not given" value differs: 0 for the slope-area thresholds, -9999 for plan curvature,
    // where 0 is a possible threshold.
    if (s_.slopeAreaLow == 0.0f || s_.slopeAreaHigh == 0.0f || s_.planThresholdLowGradient == -9999.0f || s_.planThresholdHighGradient == -9999.0f) {
      Report(kFlowRunSource, "Required threshold parameter missing");
      return false;
    }
    // Keeps the low limit at or below the high one, so the span in SetCriteriaRates is not
    // negative. A low limit of 0.5 with the high one defaulted to 0.4 becomes 0.4 and 0.5. Only
    // the limits change places; the thresholds keep their sides.
    if (s_.lowGradientUpperLimit > s_.highGradientLowerLimit) std::swap(s_.lowGradientUpperLimit, s_.highGradientLowerLimit);
    // Uniform criteria are stored like a table with a single entry: the one ID, 1, leads to row 1,
    // the record added next.
    s_.criteriaRow = {.minId = 1, .rows = {1}};
    // The reference stays valid because nothing more is added to the vector while it is in use.
    InitiationCriteriaType& r = s_.criteria.emplace_back();
    r.lowGradient = s_.lowGradientUpperLimit;
    r.highGradient = s_.highGradientLowerLimit;
    r.slopeExponent = s_.slopeExponent;
    r.slopeAreaLow = s_.slopeAreaLow;
    r.slopeAreaHigh = s_.slopeAreaHigh;
    r.localReliefLow = s_.localReliefLow;
    r.accumLow = s_.accumLow;
    r.localReliefHigh = s_.localReliefHigh;
    r.accumHigh = s_.accumHigh;
    r.planLow = s_.planThresholdLowGradient;
    r.planHigh = s_.planThresholdHighGradient;
    r.minLengthLow = s_.minLengthLow;
    r.minLengthHigh = s_.minLengthHigh;
    // Logged before ConvertAreas, so the area thresholds appear in the units they were given in.
    if (!v_.calibrate && !v_.noChannels) LogUniformThresholds(r);
    // Must precede SetCriteriaRates, which derives accumRate from the two areas. Only the record
    // is converted; the settings keep the original values.
    if (s_.useLocalRelief) ConvertAreas(r);
    // Equal limits are allowed: the run goes on with a warning and rates of 0.
    if (!SetCriteriaRates(r)) {
      WriteMessage("Warning: low and high gradient limits are equal; threshold rates set to 0");
    }
    return true;
  }

  void LogUniformThresholds(const InitiationCriteriaType& r) {
    Line(" Low-gradient cutoff                    : ", r.lowGradient);
    Line(" High-gradient cutoff                   : ", r.highGradient);
    Line(" Lower area-slope threshold             : ", r.slopeAreaLow);
    Line(" Upper area-slope threshold             : ", r.slopeAreaHigh);
    Line(" Lower plan curvature threshold         : ", r.planLow);
    Line(" Upper plan curvature threshold         : ", r.planHigh);
    Line(" Low-gradient threshold flow length (m) : ", r.minLengthLow);
    Line(" High-gradient threshold flow length (m): ", r.minLengthHigh);
    if (s_.useLocalRelief) {
      Line(" Lower local relief threshold           : ", r.localReliefLow);
      Line("   Area threshold                       : ", r.accumLow);
      Line(" Upper local relief threshold           : ", r.localReliefHigh);
      Line("   Area threshold                       : ", r.accumHigh);
    }
    Line(" Lower flow-length threshold =          : ", r.minLengthLow);
    Line(" Upper flow-length threshold =          : ", r.minLengthHigh);
  }

  // Square metres to cells, or metres to cell widths with specific area.
  void ConvertAreas(InitiationCriteriaType& r) const {
    // At 10 m cells 1000 becomes 10 cells (divided by 100), or 100 cell widths with specific area
    // (divided by 10).
    const float divisor = s_.useSpecificArea ? static_cast<float>(c_) : static_cast<float>(c_ * c_);
    r.accumLow /= divisor;
    r.accumHigh /= divisor;
  }

  // Also completes one value: the coastal elevation limit is filled in here, so this step must not
  // be skipped as mere logging.
  void LogRemaining() {
    for (const NodataMaskType& mask : v_.nodataMasks) Line("Nodata mask file: " + TrimRight(mask.file));
    if (s_.useExistingFlowDirections) Line("Using existing flow direction file");
    if (s_.negativeToZero) Line("Negative values set to zero");
    for (const LakeFlattenType& lake : v_.lakeFlattenList) Line("Hydroflatten lake mask: " + lake.file);
    // The limit is optional, so a 0 that was given can be told from none at all. A blank coastline
    // name counts as no coastline and leaves the limit unset.
    if (!Trim(s_.coastlineFile).empty() && !v_.coastMinElev) {
      // The ocean masking needs a limit; sea level is the one a coastline implies.
      v_.coastMinElev = 0.0f;
      Line("Coastline MIN ELEV not given: using 0.0 (sea level)");
    }
    Line("Closed depressions will be drained by carving");
  }
};

}  // namespace

bool SetCriteriaRates(InitiationCriteriaType& r) {
  const float span = r.highGradient - r.lowGradient;
  // Avoids dividing by zero. All four rates are still set, so a record never keeps stale ones.
  if (span == 0.0f) {
    r.minLengthRate = r.accumRate = r.localReliefRate = r.planRate = 0.0f;
    return false;
  }
  r.minLengthRate = (r.minLengthHigh - r.minLengthLow) / span;
  r.accumRate = (r.accumHigh - r.accumLow) / span;
  r.localReliefRate = (r.localReliefHigh - r.localReliefLow) / span;
  r.planRate = (r.planHigh - r.planLow) / span;
  return true;
}

// The checker is a temporary holding references, so its results live on in the DEM, the values and
// the run settings. A null provenance leaves the DEM's own record unchanged.
bool CheckFlowRunOptions(DEM_type& dem, FlowRunValues& values, const ProvenanceRecord* provenance) {
  return OptionChecks(dem, values).Run(provenance);
}

}  // namespace stormreach
