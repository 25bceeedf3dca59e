// The pass over a conditioning run's channel masks, made once before the DEM
// is drained. Each mask (a polyline shapefile rasterized onto the DEM's
// grid, or a raster) either yields its top points, which become forced
// initiation cells in `initMask` (and optionally a point shapefile), or is
// cut where it runs inside water, small sections left isolated by the cut
// being dropped, marked in `initMask` and, when directional, in `dirGrid`,
// and turned into a swale: a depth for every cell near the mask, kept in
// `chan` as the largest of every mask's depth. Masks left to full
// enforcement are skipped.
#pragma once

#include <cstdint>

#include "dem/dem_type.h"
#include "grid/grid.h"

namespace stormreach {

// Runs the pass over `FlowRunSettings().channelMasks`. `dem.elev` and, when
// some mask is not fully enforced, `dem.grad` are loaded; `chan` lies on the
// DEM's geometry; `preferentialFlow` is the widened preferential-flow grid
// under selective enforcement (else null). `swaled` tells whether some mask
// reached the swale stage. Returns 0, or after a reported failure -1 (or the
// DEM status the plan-curvature reader left).
int32_t ChannelMaskPass(DEM_type& dem, R4Grid_type& chan, I4Grid_type* preferentialFlow,
                        bool& swaled);

// Sets to 0 every 8-connected section of non-zero cells of `mask` holding
// fewer than `minCells` cells (none when minCells <= 0).
void RemoveSmallSections(I4Grid_type& mask, int32_t minCells);

}  // namespace stormreach
