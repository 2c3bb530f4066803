#pragma once
// The item numbers of the effect's seven popups as EngineParams holds them: plain ints, 1-based,
// in the order the host lists the items; beside them the item texts the parameter table
// registers.

namespace curlweave {

// Items separated by '|': one more than the separators.
constexpr int popupItemCount(const char* items) {
    int n = 1;
    for (const char* c = items; *c != '\0'; ++c) n += *c == '|' ? 1 : 0;
    return n;
}

namespace DomainMode {
inline constexpr int Inside = 1;
inline constexpr int Outside = 2;
inline constexpr const char* kItems = "Inside (Hollow Interior)|Outside (Exterior Halo)";
static_assert(popupItemCount(kItems) == Outside);
}  // namespace DomainMode

namespace SeedTopology {
inline constexpr int AlphaContour = 1;
inline constexpr int SdfCores = 2;
inline constexpr int Circle = 3;
inline constexpr int Line = 4;
inline constexpr const char* kItems = "Alpha Contour Loop|Interior SDF Cores|Custom Circle|Custom Line";
static_assert(popupItemCount(kItems) == Line);
}  // namespace SeedTopology

namespace GrowthMode {
inline constexpr int CurvatureWeighted = 1;
inline constexpr int Uniform = 2;
inline constexpr int Hybrid = 3;
inline constexpr const char* kItems =
    "Curvature Weighted (Cabbage / Flora)|Uniform (Brain Coral)|Hybrid Curvature + Uniform";
static_assert(popupItemCount(kItems) == Hybrid);
}  // namespace GrowthMode

namespace SimulationMode {
inline constexpr int Advected = 1;
inline constexpr int Stateless = 2;
inline constexpr const char* kItems = "Advected Temporal (Moving Collider)|Stateless Per-Frame (Scrub-Locked)";
static_assert(popupItemCount(kItems) == Stateless);
}  // namespace SimulationMode

namespace RenderStyle {
inline constexpr int Stroke = 1;
inline constexpr int Fill = 2;
inline constexpr int Trail = 3;
inline constexpr int Debug = 4;
inline constexpr const char* kItems =
    "Stroke / Ribbon|Filled Closed Loop|Accumulated Trail / 3D Ridges|Nodes & Radius Debug";
static_assert(popupItemCount(kItems) == Debug);
}  // namespace RenderStyle

namespace ColorMode {
inline constexpr int TwoTone = 1;
inline constexpr int SourceRgb = 2;
inline constexpr int AgeCurvatureRamp = 3;
inline constexpr const char* kItems = "Solid / Two-Tone|Sample Source Layer RGB|Age & Curvature Ramp";
static_assert(popupItemCount(kItems) == AgeCurvatureRamp);
}  // namespace ColorMode

namespace CompositeMode {
inline constexpr int Over = 1;
inline constexpr int EffectOnly = 2;
inline constexpr int Carve = 3;
inline constexpr const char* kItems = "Over Source|Effect Only|Carve / Stencil Source";
static_assert(popupItemCount(kItems) == Carve);
}  // namespace CompositeMode

}  // namespace curlweave
