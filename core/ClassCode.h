// Class codes: the small integer by which every class of the object model is
// known (TypedObject::TypeCode) and tested (TypedObject::IsKindOf). Only the
// codes that the object-model classes test themselves are named here; the
// factories' table holds the rest. Any file may include this header.
#pragma once

namespace kestrane {

using ClassCode = int;

inline constexpr ClassCode kClassTypedObject = 1;
inline constexpr ClassCode kClassObjectBase = 4;
inline constexpr ClassCode kClassLinkedObject = 5;
inline constexpr ClassCode kClassSpatialNode = 6;
inline constexpr ClassCode kClassGroupNode = 7;
inline constexpr ClassCode kClassMeshNode = 12;
inline constexpr ClassCode kClassVertexGeometry = 22;
inline constexpr ClassCode kClassHelperBoxShape = 28;
inline constexpr ClassCode kClassRevolvedShape = 32;
inline constexpr ClassCode kClassExtrudedShape = 33;
inline constexpr ClassCode kClassPathCurve = 36;
inline constexpr ClassCode kClassTextShape = 40;
inline constexpr ClassCode kClassParticleSystem = 41;
inline constexpr ClassCode kClassCamera = 47;
inline constexpr ClassCode kClassAttributeBase = 48;
inline constexpr ClassCode kClassTransform = 49;
inline constexpr ClassCode kClassMaterial = 50;
inline constexpr ClassCode kClassAnchorPointSet = 51;
inline constexpr ClassCode kClassSceneNode = 60;
inline constexpr ClassCode kClassPoseApplier = 97;
inline constexpr ClassCode kClassDerivedMeshModifier = 114;
inline constexpr ClassCode kClassMovableObjectNode = 117;
inline constexpr ClassCode kClassCustomPropertyList = 172;
inline constexpr ClassCode kClassAction = 173;
inline constexpr ClassCode kClassTrigger = 199;
inline constexpr ClassCode kClassTouchTrigger = 201;
inline constexpr ClassCode kClassPropertyReference = 217;

}  // namespace kestrane
