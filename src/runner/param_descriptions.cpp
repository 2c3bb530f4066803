/*
 * Holds the help text for the plug-in's parameters and groups, and finds one by its display name.
 * The table is built once, on first use, and never changes afterwards; the lookup walks it from
 * the top and hands back a copy of the text. The parameter listing asks for each name the plug-in
 * registers, so the text reaches the user only where the key here equals that name. Nothing in the
 * lookup reports a mismatch: a name that is not found simply yields an empty string.
 */
#include "runner/param_descriptions.h"

namespace curlweave::runner {

// The table is a function-local static, so it is built at the first call, once even if several
// threads arrive together, and the reference stays good until the program's static objects are
// destroyed. Each key is compared byte for byte: units, percent signs, brackets and capitals
// belong to it, and "Wall Margin" would not find "Wall Margin (px)". Long texts are split into
// adjacent literals that the compiler joins without adding anything, so the space between two
// words has to stand inside one of the quotes, as after "the frame's" in the seed topology entry.
const std::vector<std::pair<std::string, std::string>>& paramDescriptions() {
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"Domain & Collider", "Where the lines may grow: inside the collider's shape or around it."},
        {"Collider Layer", "The layer whose alpha is the shape the lines grow in (or around); by default the effect's own layer."},
        {"Domain Mode", "Inside fills the collider's shape with lines; Outside grows a halo of lines around the shape."},
        {"Alpha Threshold %", "The collider alpha that counts as shape: higher keeps only its most opaque part, lower takes in soft edges."},
        {"Invert Alpha", "Swaps the collider's shape and its surroundings: the transparent part becomes the shape."},
        {"Allow Growth in Internal Holes",
         "Outside mode: lets the halo grow in holes the shape encloses (the counters of letters) instead of treating them as shape."},
        {"Wall Margin (px)", "How far the lines keep from the shape's edge; also how thick a part must be before lines grow in it."},
        {"Wall Repulsion %", "How hard the shape's edge pushes lines back: lower lets them press against it."},
        {"Outer Shell Distance (px)", "Outside mode: limits the halo to a band this wide around the shape (0: no limit)."},
        {"Outer Shell Softness %", "Stored with the project; it does not change the picture."},
        {"Confine to Comp Boundaries", "Makes the layer's own edges walls too, so no line runs past them."},
        {"Expand Buffer (px)",
         "Outside mode: pixels added around the layer so the halo can spread beyond its edges (kept with --full-extent)."},
        {"Seed & Growth", "How the lines start, and how fast and where they lengthen."},
        {"Seed Topology",
         "The first lines: a loop along each island's outline, a circle in each island's core, one circle in the frame's "
         "centre, or a wavy horizontal line."},
        {"Growth Mode",
         "Where lines lengthen: at their bends (frilly cabbage and flower shapes), everywhere alike (even brain-coral "
         "folds), or a mix of both."},
        {"Base Steps (Pre-Roll)", "Growth done before the first frame: higher starts the shot with lines already grown."},
        {"Steps Per Frame", "How much the lines grow from one frame to the next."},
        {"Near Length (nearl px)",
         "The spacing of the points along a line: the fineness of the pattern (smaller is finer, with more points)."},
        {"Far Length (farl px)", "How far lines keep apart from each other: the width of the gaps between the folds."},
        {"Step Size (stp)", "How far the points move per step: higher grows faster but rougher."},
        {"Split Rate %", "How often a stretch of line gains a new point: higher grows longer, more folded lines sooner."},
        {"Curvature Bias %", "How strongly new points favour bends (Curvature Weighted and Hybrid): higher gives more florets."},
        {"Luma Growth Modulation %",
         "Grows lines faster over bright parts of the source (positive) or over dark parts (negative); 0 ignores it."},
        {"Max Nodes", "The most points the lines may have: growth stops when they are used up."},
        {"Random Seed", "Another seed gives another pattern of the same character."},
        {"Motion & Temporal", "How the lines carry over from frame to frame and follow a moving collider."},
        {"Simulation Mode",
         "Advected Temporal carries the lines from frame to frame along the collider's motion; Stateless Per-Frame grows "
         "every frame anew from its frame number, the same in any order."},
        {"Advection Strength %", "How closely the lines follow the collider's motion (0: they stay where they are)."},
        {"Interference Layer",
         "A layer whose opaque parts (the brighter, the more) push the lines away and spread them further apart."},
        {"Interference Strength %",
         "How hard the interference layer pushes; negative values draw the lines towards it and pack them closer."},
        {"Boil Amount %", "A travelling wobble that keeps the lines wriggling and growing, even on a still matte."},
        {"Boil Speed", "How fast the wobble travels."},
        {"Dynamic Island Seeding",
         "Temporal mode: a part of the collider that appears later (a new island) gets lines of its own."},
        {"Compression Collapse",
         "Merges points that crowd together and removes loops that shrank to nothing; off keeps every point (denser, knottier lines)."},
        {"Pinch Split Loops", "Cuts a loop in two where it squeezes through a narrow neck of the shape, so both parts fill."},
        {"Reset Simulation", "Starts the temporal simulation afresh from the next frame rendered."},
        {"Render & Style", "How the lines are drawn and put over the source."},
        {"Render Style",
         "Stroke draws the lines; Filled Closed Loop fills what they enclose; Accumulated Trail draws the ink they leave "
         "over time with ridge shading; Nodes & Radius Debug shows points, links and reach."},
        {"Line Width (px)", "The width of the drawn lines (and of the trail's ink)."},
        {"Width by Curvature %", "Thickens the lines at bends (positive) or thins them there (negative)."},
        {"Curve Smoothness %", "Draws smooth curves through the points (100) or straight segments between them (0)."},
        {"Color Mode",
         "Solid / Two-Tone shades lines from the primary to the secondary colour at bends; Sample Source Layer RGB takes "
         "the source's colours; Age & Curvature Ramp turns old and bent lines to the secondary colour."},
        {"Primary Color", "The lines' main colour, and the fill's."},
        {"Secondary Color", "The lines' second colour: bends, age or the trail's older ink, by Color Mode."},
        {"Birth Color Persistence %",
         "Sample Source Layer RGB: how much a point keeps the colour it was born with as it moves over the source."},
        {"Trail Persistence %", "Accumulated Trail: how much ink stays from one frame to the next (higher: longer trails)."},
        {"3D Ridge Shading %", "Accumulated Trail: the strength of the embossed shading that makes the ink read as raised ridges."},
        {"Composite Mode",
         "Over Source draws the lines over the source; Effect Only gives the lines alone on transparency; Carve / Stencil "
         "Source cuts the lines out of the source."},
        {"Blend Opacity %", "The opacity of the lines over the source (0 gives the source back)."},
    };
    // Handing out a reference avoids copying the whole table for each lookup. Group headings stand
    // among the parameters as ordinary entries, so a caller that walks the table gets both kinds
    // and cannot tell them apart from the pair alone.
    return table;
}

// Returns a copy, so the caller may keep the text or change it without touching the table. Unlike
// the parameter lookup for user input, this one knows no prefixes and ignores neither case nor
// surrounding spaces, because its callers pass the name the plug-in registered, not one that was
// typed.
std::string paramDescription(const std::string& name) {
    // A plain walk in table order, cheap enough for a few dozen entries and a command that asks
    // once per parameter. The first match wins, so a second entry under the same name would never
    // be shown.
    for (const auto& [n, description] : paramDescriptions())
        if (n == name) return description;
    // An empty text is the sign for "nothing to say", not an error. The callers test for it: the
    // JSON listing leaves the description key out, a group heading drops its colon, and a table
    // row prints no second line.
    return "";
}

}  // namespace curlweave::runner
