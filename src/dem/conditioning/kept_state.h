// Kept flow directions ("USE EXISTING FLOW DIRECTIONS") as one state of a
// run: the run (FlowDirection) makes it when its grid keeps at least one
// direction and hands it down to every stage that sets a cell's direction
// (the draining, the flow directions, the flats); a stage handed none works
// as in a run without kept directions. While the flow directions scan the
// grid it holds their walk state (kept_flow_reach.h); a flat drained with
// none keeps states only for the cells its walks pass.
#pragma once

namespace stormreach {

class KeptFlowReach;

struct KeptDirections {
  KeptFlowReach* reach = nullptr;  // the run's walk state, while the flow directions scan
};

// For a stage called on its own, outside a run: a state without a walk
// state when the run settings keep existing directions, else null.
const KeptDirections* KeptDirectionsInSettings();

}  // namespace stormreach
