// BuildAnchorPoints: turns a snap entry's box feature (corners, face
// corners, edge midpoints, a custom point, edges, a face) into points, lines
// or a face in its owner's parent space.
#pragma once

namespace kestrane {

struct BoundingBox;
class SnapEntry;

// The box is the owner's local box; with no box, no owner or no Transform
// the entry's geometry is freed. Arrays are made once and reused.
void BuildAnchorPoints(SnapEntry& entry, const BoundingBox* box);

}  // namespace kestrane
