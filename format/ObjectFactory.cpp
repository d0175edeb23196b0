/*
 * Turns a class code or a stream type into a new object through one compile-time table,
 * kClassTable. Two lookups find the row: by code the first match wins, by stream type the family
 * must match as well. createInFamily and createByStreamType build on them and end in
 * constructFromRow, which runs the row's constructor or, if the row has none, that of the first
 * row with the same code. The public Create functions only fix the family. Nothing here changes
 * after compilation, so calls need no set-up or order; the caller owns the object it gets back.
 */
#include "format/ObjectFactory.h"

#include "animation/ExpressionConditionTrigger.h"
#include "animation/KeyTrigger.h"
#include "animation/LoadStreamAction.h"
#include "animation/PageLinkAction.h"
#include "animation/ExpressionRouteAction.h"
#include "animation/ObjectCommandAction.h"
#include "animation/TransformTweenAction.h"
#include "animation/SeekClockAction.h"
#include "animation/SetCameraAction.h"
#include "animation/AnimatePropertyAction.h"
#include "animation/CompositeAction.h"
#include "animation/HighlightColourAction.h"
#include "animation/KeyframeAnimationAction.h"
#include "animation/PlaySoundAction.h"
#include "animation/SetPropertyAction.h"
#include "animation/SetTextAction.h"
#include "animation/SwapAttachmentAction.h"
#include "animation/PropertyAnimator.h"
#include "animation/TransformAnimator.h"
#include "animation/TypedTrack.h"
#include "behaviours/AnchorPointSet.h"
#include "behaviours/BasicPairConstraint.h"
#include "behaviours/SineWaveModifier.h"
#include "behaviours/BendModifier.h"
#include "behaviours/WaveModifier.h"
#include "behaviours/BallJoint.h"
#include "behaviours/HingeJoint.h"
#include "behaviours/SliderJoint.h"
#include "behaviours/SubtreeIndex.h"
#include "animation/NotifyTrigger.h"
#include "animation/PeriodicTimerTrigger.h"
#include "animation/PolledTrigger.h"
#include "animation/PropertyChangeTrigger.h"
#include "animation/SelectionTrigger.h"
#include "animation/TimeListTrigger.h"
#include "animation/TouchTrigger.h"
#include "animation/ExpressionBinding.h"
#include "animation/NamedExpression.h"
#include "media/EmbeddedData.h"
#include "media/ImageTexture.h"
#include "media/MovieTexture.h"
#include "media/TextTexture.h"
#include "scene/BoxShape.h"
#include "scene/Camera.h"
#include "scene/CameraAnchor.h"
#include "scene/ChainSegmentNode.h"
#include "scene/ConeShape.h"
#include "scene/CylinderShape.h"
#include "scene/ExtrudedShape.h"
#include "scene/GridShape.h"
#include "scene/GroupComponent.h"
#include "scene/GroupContents.h"
#include "scene/HelperBoxShape.h"
#include "scene/Light.h"
#include "scene/Material.h"
#include "scene/MeshNode.h"
#include "scene/MovableObjectNode.h"
#include "scene/ParticleSystem.h"
#include "scene/PathCurve.h"
#include "scene/PointLight.h"
#include "scene/RevolvedShape.h"
#include "scene/SelectableGroup.h"
#include "scene/SettingsGroup.h"
#include "scene/ScreenNode.h"
#include "scene/ScreenSwitchNode.h"
#include "scene/Shape.h"
#include "scene/ShapeGroup.h"
#include "scene/SphereShape.h"
#include "scene/TextShape.h"
#include "scene/SpotLight.h"
#include "scene/Transform.h"
#include "scene/TransformNode.h"
#include "scene/TriggerActionGroup.h"
#include "world/RootClockNode.h"
#include "core/ObjectBase.h"

#include <cstddef>

namespace kestrane {

namespace {

// Short names for the families in the table below. The values are ObjectCategory numbers and leave
// gaps: kE is 7, kF is 8 and kG is 5, so they cannot index a seven-entry array without a mapping.
constexpr int kA = kCategoryVisualItems;
constexpr int kB = kCategoryAttributes;
constexpr int kC = kCategoryNodes;
constexpr int kD = kCategoryResources;
constexpr int kE = kCategoryActions;
constexpr int kF = kCategoryTriggers;
constexpr int kG = kCategoryTriggerActionGroups;

// A class made by its family's factory, streamed under its begin tag.
constexpr ObjectClassRow made(ClassCode code, const char* name, ClassCode parent,
                              std::uint16_t streamType, int family,
                              ObjectConstructor construct = nullptr) {
  // The stream type fills two columns, the key that findStreamTypeRow compares and the begin tag;
  // the code fills two as well, the row's key and the type code. A class where a pair differs,
  // such as 15 or 34, needs its row written out by hand.
  return {code, name,     parent, streamType, streamType, family, StreamTypeRule::kCreate,
          code, construct};
}

// A run-time class: made by class code, never saved (begin tag 1).
constexpr ObjectClassRow runTime(ClassCode code, const char* name, ClassCode parent, int family,
                                 ObjectConstructor construct = nullptr) {
  // Many rows share tag 1 without clashing, because findStreamTypeRow turns away types 0 and 1
  // before it searches. The family is set all the same, so the class-code factory can make the
  // class once its row has a constructor.
  return {code, name,     parent, kTagRunTimeOnly, kTagRunTimeOnly, family, StreamTypeRule::kCreate,
          code, construct};
}

// A base class, or a class that its owner creates directly.
constexpr ObjectClassRow abstractClass(ClassCode code, const char* name, ClassCode parent) {
  // kNoFamily is -1 and equals no ObjectCategory value, so createInFamily answers null for these
  // codes. findClassRow still finds the rows, for callers that want a name or a parent.
  return {code, name, parent, 0, 0, kNoFamily, StreamTypeRule::kCreate, code, nullptr};
}

// Shape groups read from a record of the shared mode's tag are shared.
ObjectBase* constructShapeGroup(std::uint16_t streamType) {
  auto* group = new (std::nothrow) ShapeGroup();
  // The type has to reach this point unchanged, since it alone selects the mode. A group made by
  // class code arrives with 0, one made for a record with that record's type, 102 or 104.
  if (group != nullptr && streamType == ShapeGroup::kSharedTag) group->SetMode(ShapeGroup::kModeShared);
  return group;
}

// The parent column names the direct base where it is known; a class records
// its base when its constructor joins the table.
constexpr ObjectClassRow kClassTable[] = {
    abstractClass(1, "TypedObject", 0),
    abstractClass(3, "UniverseRegistry", 1),
    abstractClass(4, "ObjectBase", 1),
    abstractClass(5, "LinkedObject", 4),
    abstractClass(6, "SpatialNode", 5),
    abstractClass(7, "GroupNode", 6),
    made(8, "ShapeNode", 7, 108, kA, &constructObject<ShapeNode>),
    made(9, "ShapeGroup", 6, 102, kA, &constructShapeGroup),
    // Made by the universe for each world group; its records are read by the
    // world-list reader, never through the stream-type factory.
    {10, "SettingsGroup", 9, 106, 106, kA, StreamTypeRule::kRefuse, 10, &constructObject<SettingsGroup>},
    made(11, "TriggerActionGroup", 5, 41000, kG, &constructObject<TriggerActionGroup>),
    made(12, "MeshNode", 7, 3200, kA, &constructObject<MeshNode>),
    made(14, "ChainSegmentNode", 7, 3154, kA, &constructObject<ChainSegmentNode>),
    // Answers 9 as its type code and uses the stream types of ShapeGroup.
    {15, "LinkedChainGroup", 9, 0, 0, kNoFamily, StreamTypeRule::kCreate, 9, nullptr},
    made(16, "OneBoneChain", 15, 3150, kA),
    made(17, "TwoBoneChain", 15, 3152, kA),
    made(18, "ScreenSwitchNode", 8, 3250, kA, &constructObject<ScreenSwitchNode>),
    made(19, "ScreenNode", 7, 3300, kA, &constructObject<ScreenNode>),
    made(20, "SelectableGroup", 7, 110, kA, &constructObject<SelectableGroup>),
    abstractClass(22, "VertexGeometry", 125),
    made(23, "GroupComponent", 125, 20218, kD, &constructObject<GroupComponent>),
    abstractClass(24, "(single-sided geometry level)", 22),
    made(25, "Shape", 24, 20210, kD, &constructObject<Shape>),
    made(26, "BoxShape", 25, 20212, kD, &constructObject<BoxShape>),
    made(27, "GridShape", 25, 20214, kD, &constructObject<GridShape>),
    made(28, "HelperBoxShape", 26, 20216, kD, &constructObject<HelperBoxShape>),
    made(29, "CylinderShape", 25, 20220, kD, &constructObject<CylinderShape>),
    made(30, "ConeShape", 25, 20222, kD, &constructObject<ConeShape>),
    made(31, "SphereShape", 25, 20224, kD, &constructObject<SphereShape>),
    made(32, "RevolvedShape", 25, 20226, kD, &constructObject<RevolvedShape>),
    made(33, "ExtrudedShape", 25, 20228, kD, &constructObject<ExtrudedShape>),
    // Answers 25 and Shape's begin tag; reached by class code only.
    {34, "PlainShape", 25, 0, 20210, kD, StreamTypeRule::kCreate, 25, &constructObject<PlainShape>},
    abstractClass(35, "(any path)", 22),
    made(36, "PathCurve", 35, 20276, kD, &constructObject<PathCurve>),
    made(37, "ArcPath", 36, 20278, kD, &constructObject<ArcPath>),
    made(38, "RectanglePath", 36, 20280, kD, &constructObject<RectanglePath>),
    made(40, "TextShape", 25, 20282, kD, &constructObject<TextShape>),
    made(41, "ParticleSystem", 22, 20284, kD, &constructObject<ParticleSystem>),
    abstractClass(42, "Light", 7),
    made(43, "SpotLight", 45, 3000, kA, &constructObject<SpotLight>),
    made(45, "PointLight", 42, 3004, kA, &constructObject<PointLight>),
    made(46, "DirectionalLight", 42, 3006, kA, &constructObject<DirectionalLight>),
    made(47, "Camera", 7, 3100, kA, &constructObject<Camera>),
    abstractClass(48, "AttributeBase", 5),
    made(49, "Transform", 48, 4002, kB, &constructObject<Transform>),
    made(50, "Material", 48, 4100, kB, &constructObject<Material>),
    made(51, "AnchorPointSet", 48, 4200, kB, &constructObject<AnchorPointSet>),
    abstractClass(52, "MeshDrawMode", 1),
    abstractClass(54, "ShadedDrawMode", 0),
    abstractClass(56, "PlainDrawMode", 0),
    abstractClass(57, "BandedDrawMode", 0),
    abstractClass(58, "LineDrawMode", 0),
    made(59, "RootClockNode", 60, 10000, kC, &constructObject<RootClockNode>),
    abstractClass(60, "SceneNode", 5),
    abstractClass(61, "BehaviourBase", 60),
    made(62, "ExpressionBinding", 61, 10102, kC, &constructObject<ExpressionBinding>),
    abstractClass(63, "Constraint", 61),
    abstractClass(64, "PairConstraint", 63),
    abstractClass(65, "Joint", 63),
    made(66, "BasicPairConstraint", 64, 10220, kC, &constructObject<BasicPairConstraint>),
    made(67, "DistanceConstraint", 0, 10200, kC),
    made(68, "HingeJoint", 65, 10202, kC, &constructObject<HingeJoint>),
    made(69, "BallJoint", 65, 10204, kC, &constructObject<BallJoint>),
    made(70, "SliderJoint", 65, 10206, kC, &constructObject<SliderJoint>),
    made(71, "LinkConstraint", 0, 10208, kC),
    made(72, "PathMotion", 63, 10210, kC),
    made(73, "PathConstraint", 0, 10224, kC),
    made(74, "SurfaceContactConstraint", 0, 10222, kC),
    made(75, "AimConstraint", 0, 10212, kC),
    made(76, "SnapConstraint", 0, 10214, kC),
    made(77, "SphereContactConstraint", 0, 10216, kC),
    made(78, "BoxContactConstraint", 0, 10218, kC),
    made(79, "AimIkSolver", 0, 10280, kC),
    made(80, "TwoJointIkSolver", 0, 10282, kC),
    made(81, "CameraAnchor", 60, 10270, kC, &constructObject<CameraAnchor>),
    abstractClass(82, "Animator", 61),
    made(83, "RotationPropertyAnimator", 82, 10606, kC, &constructObject<RotationPropertyAnimator>),
    made(84, "FloatPropertyAnimator", 82, 10604, kC, &constructObject<FloatPropertyAnimator>),
    made(85, "Vector2PropertyAnimator", 82, 10624, kC, &constructObject<Vector2PropertyAnimator>),
    made(86, "Vector3PropertyAnimator", 82, 10608, kC, &constructObject<Vector3PropertyAnimator>),
    made(87, "BoolPropertyAnimator", 82, 10610, kC, &constructObject<BoolPropertyAnimator>),
    made(88, "ColorPropertyAnimator", 82, 10614, kC, &constructObject<ColorPropertyAnimator>),
    made(89, "IntPropertyAnimator", 82, 10612, kC, &constructObject<IntPropertyAnimator>),
    made(90, "VertexDataAnimator", 82, 10616, kC, &constructObject<VertexDataAnimator>),
    abstractClass(91, "TransformAnimator", 82),
    made(92, "PositionAnimator", 91, 10618, kC, &constructObject<PositionAnimator>),
    made(93, "OrientationAnimator", 91, 10620, kC, &constructObject<OrientationAnimator>),
    made(94, "ScaleAnimator", 91, 10622, kC, &constructObject<ScaleAnimator>),
    runTime(95, "PropertyValueList", 0, kC),
    runTime(96, "ObjectManipulator", 0, kC),
    runTime(97, "PoseApplier", 0, kC),
    runTime(98, "PanAnimator", 61, kC),
    runTime(99, "ZoomAnimator", 61, kC),
    runTime(101, "OrbitAnimator", 61, kC),
    made(102, "WaveModifier", 109, 10400, kC, &constructObject<WaveModifier>),
    runTime(103, "PropertyDragAnimator", 60, kC),
    runTime(104, "PropertyRotateAnimator", 60, kC),
    abstractClass(105, "VertexEditAnimator", 60),
    runTime(106, "SelectionMoveAnimator", 105, kC),
    runTime(107, "VertexRotateAnimator", 105, kC),
    runTime(108, "VertexDragAnimator", 105, kC),
    abstractClass(109, "MeshModifier", 60),
    made(110, "SineWaveModifier", 109, 10402, kC, &constructObject<SineWaveModifier>),
    made(111, "BendModifier", 109, 10404, kC, &constructObject<BendModifier>),
    made(112, "SkinModifier", 109, 10410, kC),
    made(113, "MeshRefreshModifier", 109, 10406, kC),
    made(114, "DerivedMeshModifier", 109, 10408, kC),
    made(115, "SubtreeIndex", 60, 10412, kC, &constructObject<SubtreeIndex>),
    made(116, "GroupContents", 60, 10414, kC, &constructObject<GroupContents>),
    made(117, "MovableObjectNode", 60, 10300, kC, &constructObject<MovableObjectNode>),
    made(118, "ParticleAnimator", 60, 10302, kC),
    made(119, "SpringConstraint", 63, 10304, kC),
    made(120, "TransformNode", 60, 10500, kC, &constructObject<TransformNode>),
    made(121, "MorphModifier", 109, 10502, kC),
    made(122, "TexCoordGenerator", 109, 10700, kC),
    runTime(123, "MediaSyncAnimator", 60, kC),
    runTime(124, "FollowViewerAnimator", 60, kC),
    abstractClass(125, "ResourceBase", 5),
    abstractClass(126, "Texture", 125),
    made(127, "ImageTexture", 126, 20900, kD, &constructObject<ImageTexture>),
    made(128, "MovieTexture", 126, 20902, kD, &constructObject<MovieTexture>),
    made(129, "TextTexture", 126, 20904, kD, &constructObject<TextTexture>),
    made(130, "EmbeddedData", 125, 20950, kD, &constructObject<EmbeddedData>),
    abstractClass(131, "TrackBase", 125),
    abstractClass(133, "KeyframeTrack", 131),
    made(134, "FloatTrack", 133, 20100, kD, &constructObject<FloatTrack>),
    made(135, "BoolTrack", 133, 20108, kD, &constructObject<BoolTrack>),
    made(136, "IntTrack", 133, 20112, kD, &constructObject<IntTrack>),
    made(137, "Vector2Track", 133, 20114, kD, &constructObject<Vector2Track>),
    made(138, "Vector3Track", 133, 20106, kD, &constructObject<Vector3Track>),
    made(139, "RotationTrack", 133, 20104, kD, &constructObject<RotationTrack>),
    made(140, "VertexDataTrack", 133, 20102, kD, &constructObject<VertexDataTrack>),
    made(141, "ColorTrack", 133, 20110, kD, &constructObject<ColorTrack>),
    abstractClass(142, "Keyframe", 0),
    abstractClass(143, "FloatKey", 142),
    abstractClass(144, "BoolKey", 142),
    abstractClass(145, "IntKey", 142),
    abstractClass(146, "RotationKey", 142),
    abstractClass(147, "Vector2Key", 142),
    abstractClass(148, "Vector3Key", 142),
    abstractClass(149, "VertexDataKey", 142),
    abstractClass(150, "ColorKey", 142),
    made(156, "NamedExpression", 125, 20400, kD, &constructObject<NamedExpression>),
    abstractClass(157, "ExpressionNode", 0),
    abstractClass(172, "CustomPropertyList", 1),
    abstractClass(173, "Action", 5),
    abstractClass(174, "ActionBinding", 4),
    made(175, "AttachmentAction", 173, 40134, kE, &constructObject<CompositeAction>),
    made(176, "PlaySoundAction", 173, 40100, kE, &constructObject<PlaySoundAction>),
    made(177, "WaveDeformAction", 173, 40106, kE),
    made(178, "BendDeformAction", 173, 40122, kE),
    made(180, "SetPropertyAction", 173, 40112, kE, &constructObject<SetPropertyAction>),
    made(181, "AnimatePropertyAction", 173, 40128, kE, &constructObject<AnimatePropertyAction>),
    made(182, "KeyframeAnimationAction", 173, 40102, kE, &constructObject<KeyframeAnimationAction>),
    made(183, "PlayMediaAction", 173, 40142, kE),
    made(184, "TransformAction", 173, 40104, kE),
    made(185, "GroupTransformAction", 184, 40148, kE),
    made(186, "NavigationModeAction", 173, 40114, kE),
    made(187, "HighlightColourAction", 173, kTagNeverStreamed, kE,
         &constructObject<HighlightColourAction>),
    made(188, "PageLinkAction", 173, 40110, kE, &constructObject<PageLinkAction>),
    made(189, "SwapAttachmentAction", 173, 40116, kE, &constructObject<SwapAttachmentAction>),
    made(190, "SwapAppearanceAction", 173, 40118, kE, &constructObject<SwapAppearanceAction>),
    made(191, "TransformTweenAction", 173, 40120, kE, &constructObject<TransformTweenAction>),
    made(192, "SetTextAction", 173, 40126, kE, &constructObject<SetTextAction>),
    made(193, "SetCameraAction", 173, 40130, kE, &constructObject<SetCameraAction>),
    made(194, "SeekClockAction", 173, 40132, kE, &constructObject<SeekClockAction>),
    made(195, "LoadStreamAction", 173, 40136, kE, &constructObject<LoadStreamAction>),
    made(196, "ClockRunAction", 173, 40138, kE, &constructObject<ClockRunAction>),
    made(197, "ExpressionRouteAction", 173, 40144, kE, &constructObject<ExpressionRouteAction>),
    made(198, "ObjectCommandAction", 173, 40146, kE, &constructObject<ObjectCommandAction>),
    abstractClass(199, "Trigger", 5),
    abstractClass(200, "PolledTrigger", 199),
    made(201, "TouchTrigger", 199, 40500, kF, &constructObject<TouchTrigger>),
    made(202, "KeyTrigger", 199, 40502, kF, &constructObject<KeyTrigger>),
    made(203, "TimeListTrigger", 200, 40504, kF, &constructObject<TimeListTrigger>),
    made(204, "NotifyTrigger", 199, 40506, kF, &constructObject<NotifyTrigger>),
    made(205, "TwoObjectProximityTrigger", 200, 40400, kF, &constructObject<TwoObjectProximityTrigger>),
    made(207, "PointProximityTrigger", 200, 40402, kF, &constructObject<PointProximityTrigger>),
    made(208, "TransformMatchTrigger", 200, 40404, kF, &constructObject<TransformMatchTrigger>),
    made(209, "ObjectStateTrigger", 200, 40406, kF, &constructObject<ObjectStateTrigger>),
    abstractClass(210, "ObjectEvent", 1),
    made(211, "PeriodicTimerTrigger", 200, 40508, kF, &constructObject<PeriodicTimerTrigger>),
    made(212, "RateThresholdTrigger", 200, 40510, kF, &constructObject<RateThresholdTrigger>),
    made(213, "PropertyChangeTrigger", 200, 40408, kF, &constructObject<PropertyChangeTrigger>),
    made(214, "PropertyCompareTrigger", 200, 40410, kF, &constructObject<PropertyCompareTrigger>),
    made(215, "ExpressionConditionTrigger", 200, 40412, kF, &constructObject<ExpressionConditionTrigger>),
    made(216, "SelectionTrigger", 199, 40512, kF, &constructObject<SelectionTrigger>),
    abstractClass(217, "PropertyReference", 1),
    abstractClass(218, "ViewBase", 1),
    abstractClass(219, "View", 218),
    abstractClass(220, "ImageView", 219),
    abstractClass(221, "MeasurementView", 220),

    // Stream types beyond each class's own. A row with a class code and no
    // constructor takes the class's main row constructor.
    // ShapeGroup records of mode 2; the constructor sets the mode from the
    // type, and such a group writes itself under this tag again.
    {9, "ShapeGroup", 6, 104, 104, kA, StreamTypeRule::kCreate, 9, nullptr},
    // The root clock record: read by the universe registry, not as an object.
    {0, "root clock record", 0, 100, 100, kA, StreamTypeRule::kAnswerOkWithoutObject, 0, nullptr},
    {0, "refused visual record", 0, 3002, 3002, kA, StreamTypeRule::kRefuse, 0, nullptr},
    {0, "resource record without a class", 0, 20202, 20202, kD,
     StreamTypeRule::kAnswerOkWithoutObject, 0, nullptr},
};

// Makes the object of a row. The type passed on is the one asked for, not the one in the row that
// supplies the constructor. Example: the row for 104 has code 9 and no constructor, so
// findClassRow(9) gives the row for 102, whose constructShapeGroup is then called with 104.
ObjectBase* constructFromRow(const ObjectClassRow& row, std::uint16_t streamType) {
  ObjectConstructor construct = row.construct;
  // Code 0 names no class, so such a row has no main row to borrow a constructor from.
  if (construct == nullptr && row.code != 0) {
    // A main row without a constructor finds itself here and the result stays null, as for
    // OneBoneChain (16). The lookup goes one step and cannot loop.
    if (const ObjectClassRow* main = findClassRow(row.code)) construct = main->construct;
  }
  // Null means either that the class has no constructor or that memory ran out; the callers do not
  // tell the two apart.
  return construct != nullptr ? construct(streamType) : nullptr;
}

// Makes an object by class code. The row's rule is not consulted: code 10 gives a SettingsGroup in
// family A although its stream type 106 is refused by the stream-type function.
ObjectBase* createInFamily(int family, ClassCode code) {
  const ObjectClassRow* row = findClassRow(code);
  // The family test keeps a code from being made by the wrong factory: Material (50) belongs to
  // family B, so asking family A for it gives null.
  if (row == nullptr || row->family != family) return nullptr;
  return constructFromRow(*row, 0);
}

// The common body of the six stream-type functions. It normalises the type, finds the row, obeys
// the row's rule and only then creates; the point at which it writes *out is part of the contract.
ResultCode createByStreamType(int family, int streamType, ObjectBase** out) {
  // Stays 0 when the value is out of range. The row is null in that case, so the 0 is not used.
  std::uint16_t pattern = 0;
  const ObjectClassRow* row =
      streamTypePattern(streamType, &pattern) ? findStreamTypeRow(family, pattern) : nullptr;
  // This test must stay ahead of the write to *out, because both special rules promise to leave it
  // untouched. Type 100 in family A returns kOk here, type 106 kNotHandled.
  if (row != nullptr && row->rule != StreamTypeRule::kCreate) {
    return row->rule == StreamTypeRule::kAnswerOkWithoutObject ? kOk : kNotHandled;
  }
  ObjectBase* object = row != nullptr ? constructFromRow(*row, pattern) : nullptr;
  // Written on failure too, so that an unknown type, a value out of range or a class without a
  // constructor clears the caller's pointer.
  if (out != nullptr) *out = object;
  if (object == nullptr) return kNotHandled;
  // With nowhere to put the object it is deleted at once; the caller still learns from kOk that
  // the type can be made.
  if (out == nullptr) delete object;
  return kOk;
}

}  // namespace

// A view of the static table, valid for the life of the program. A code is not a unique key when
// walking it: code 9 has two rows, and the three rows for records without a class share code 0.
std::span<const ObjectClassRow> objectClassTable() { return kClassTable; }

const ObjectClassRow* findClassRow(ClassCode code) {
  // Without this test a lookup of 0 would return the root clock record at the table's end as
  // though it were a class.
  if (code <= 0) return nullptr;
  // Searches from the front, so the order of rows matters. Code 9 stands in the table twice: the
  // row for 102 must stay ahead of the row for 104, which has no constructor and relies on this
  // search finding the other one.
  for (const ObjectClassRow& row : kClassTable) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

const ObjectClassRow* findStreamTypeRow(int family, std::uint16_t streamType) {
  // Begin tags 0 and 1 mark classes that are never read from a stream.
  if (streamType <= kTagRunTimeOnly) return nullptr;
  // The family is part of the key: 4100 is Material in family B and unknown in family A.
  // PlainShape has type 0 in its row, so 20210 in family D finds Shape and not PlainShape.
  for (const ObjectClassRow& row : kClassTable) {
    if (row.family == family && row.streamType == streamType) return &row;
  }
  return nullptr;
}

// Makes the signed and unsigned readings of the same 16 bits equal. The tag 41000 read as a signed
// value is -24536, and -24536 + 65536 gives 41000 again. outPattern must not be null.
bool streamTypePattern(int streamType, std::uint16_t* outPattern) {
  // The range joins the signed and the unsigned one. On failure *outPattern keeps its old value,
  // so 70000 leaves the caller with whatever it had set.
  if (streamType < -32768 || streamType > 65535) return false;
  *outPattern = static_cast<std::uint16_t>(streamType < 0 ? streamType + 65536 : streamType);
  return true;
}

// The class-code functions differ in nothing but the family. A listed code can still give null: 16
// and 17 are in family A but have no constructor.
ObjectBase* CreateFamilyAObject(ClassCode code) { return createInFamily(kA, code); }
ObjectBase* CreateFamilyBObject(ClassCode code) { return createInFamily(kB, code); }
// The run-time classes with tag 1 belong to this family. Their rows have no constructor, so a code
// such as 95 gives null.
ObjectBase* CreateNodeObject(ClassCode code) { return createInFamily(kC, code); }
// Of the factories here this one alone reaches PlainShape (34), whose row has no stream type for
// CreateByStreamTypeD to find.
ObjectBase* CreateResourceObject(ClassCode code) { return createInFamily(kD, code); }
// HighlightColourAction (187) is made here and not by CreateByStreamTypeE, since its stream type
// is 0. Code 175 gives a CompositeAction, the type named in its row's constructor.
ObjectBase* CreateActionObject(ClassCode code) { return createInFamily(kE, code); }
ObjectBase* CreateTriggerObject(ClassCode code) { return createInFamily(kF, code); }
// Takes no code, because 11 is the one row of this family. The family has no stream-type function
// either; the object table's section reader asks for the group without looking the type up.
ObjectBase* CreateTriggerActionGroupObject() { return createInFamily(kG, 11); }

// Types 102 and 104 both give a ShapeGroup; the type travels on to the constructor, which is how
// the two can differ in mode.
ResultCode CreateByStreamTypeA(int streamType, ObjectBase** out) {
  return createByStreamType(kA, streamType, out);
}
// No row of this family has a special rule, so *out is written on every path where out is not
// null.
ResultCode CreateByStreamTypeB(int streamType, ObjectBase** out) {
  return createByStreamType(kB, streamType, out);
}
// Some listed types have no constructor, 10200 for example. They are found in the table and still
// answer kNotHandled with *out null, just like an unlisted type.
ResultCode CreateByStreamTypeC(int streamType, ObjectBase** out) {
  return createByStreamType(kC, streamType, out);
}
// Because of type 20202, kOk alone does not prove that there is an object; the caller has to test
// the pointer as well, as readPassOneSection does.
ResultCode CreateByStreamTypeD(int streamType, ObjectBase** out) {
  return createByStreamType(kD, streamType, out);
}
// The streamed types of this family lie above 32767, so a caller that holds them as signed 16-bit
// values passes negative numbers: -25436 stands for 40100.
ResultCode CreateByStreamTypeE(int streamType, ObjectBase** out) {
  return createByStreamType(kE, streamType, out);
}
ResultCode CreateByStreamTypeF(int streamType, ObjectBase** out) {
  return createByStreamType(kF, streamType, out);
}

}  // namespace kestrane
