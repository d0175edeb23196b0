/*
 * Checks how a linked object tells its dependants that a property is removed, and how it keeps the
 * lists they are held in. A notice goes through the input, output, reading, writing and trigger
 * lists in that order, and the links on the property are released afterwards. The test dependant
 * logs each notice and can then run a reaction that detaches, deletes or destroys something while
 * the walk is still going on. Further tests cover unique membership, touch triggers and the search
 * for dependants by class and property.
 */
#include "core/LinkedObject.h"

#include "tests/core/ObjectModelTestObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// What each dependant saw when it was told.
struct Notice {
  std::string who;
  ObjectBase* target;
  PropertyId id;
  int index;
  // True when the entire property goes, false when a single element does; `index` then names that
  // element.
  bool whole;
  bool ownLinkBound;  // its link on the property was still bound
};

// A dependant of any of the five kinds (class code chooses trigger kinds);
// `react` runs inside the notice.
class RecordingDependant : public NoFamily<SceneNode> {
 public:
  RecordingDependant(std::string name, std::vector<Notice>* log, ClassCode code = 240)
      : mName(std::move(name)), mLog(log), mCode(code) {}
  // Leaves the lists before the members are destroyed, so the object keeps no pointer to a dead
  // dependant.
  ~RecordingDependant() override { RecordingDependant::Detach(); }

  bool IsKindOf(ClassCode code) const override { return code == mCode || SceneNode::IsKindOf(code); }
  ClassCode TypeCode() const override { return mCode; }
  TypedObject* Self() override { return this; }
  ResultCode Evaluate() override { return kNothingDone; }

  // Leaves every list of the watched object, as a real dependant's Detach does.
  void Detach() override {
    // Tries each list, since the dependant does not record which one it joined; removal from the
    // others merely fails. Clearing the pointer makes a second call harmless, such as the one from
    // the destructor after a reaction has already detached.
    if (mWatched != nullptr) {
      mWatched->RemoveInputDependant(this);
      mWatched->RemoveOutputDependant(this);
      mWatched->RemoveReadingAction(this);
      mWatched->RemoveWritingAction(this);
      mWatched->RemoveWatchingTrigger(this);
      mWatched = nullptr;
    }
    SceneNode::Detach();
  }

  void OnLinkedPropertyRemoved(const ObjectLink& link, bool whole) override {
    // Logged before the reaction runs, because that may destroy the object to which the link
    // points.
    mLog->push_back({mName, link.target(), link.propertyId(), link.elementIndex(), whole,
                     mOwnLink.isBound()});
    if (react) react(*this);
  }

  // Binds the link but joins no list; the caller adds the dependant to the one it wants.
  void watch(LinkedObject* object, PropertyId id) {
    mWatched = object;
    mOwnLink.SetTargetProperty(object, id);
  }

  std::function<void(RecordingDependant&)> react;
  // Not owned. It is public so that a test which destroys the object can clear it first and keep
  // Detach from reaching into freed memory.
  LinkedObject* mWatched = nullptr;

 private:
  std::string mName;
  std::vector<Notice>* mLog;
  ClassCode mCode;
  ObjectLink mOwnLink;
};

class LinkedObjectNotifyTest : public ::testing::Test {
 protected:
  // `list` counts in the order of notification: 0 input, 1 output, 2 reading, 3 writing, and any
  // other value trigger.
  RecordingDependant* add(const std::string& name, int list, ClassCode code = 240) {
    auto dependant = std::make_unique<RecordingDependant>(name, &log, code);
    dependant->watch(&object, kTestFloatList);
    switch (list) {
      case 0: object.AddInputDependant(dependant.get()); break;
      case 1: object.AddOutputDependant(dependant.get()); break;
      case 2: object.AddReadingAction(dependant.get()); break;
      case 3: object.AddWritingAction(dependant.get()); break;
      default: object.AddWatchingTrigger(dependant.get()); break;
    }
    dependants.push_back(std::move(dependant));
    // The pointer stays good when the vector grows, since just the owning pointers move.
    return dependants.back().get();
  }

  std::vector<std::string> order() const {
    std::vector<std::string> names;
    for (const Notice& n : log) names.push_back(n.who);
    return names;
  }

  // Members are destroyed in reverse order: the dependants go first and can still detach from the
  // object, and the log outlives both.
  std::vector<Notice> log;
  TestObject object;
  std::vector<std::unique_ptr<RecordingDependant>> dependants;
};

TEST_F(LinkedObjectNotifyTest, ListsInOrderEachFromTheLastMember) {
  add("in0", 0);
  add("in1", 0);
  add("out0", 1);
  add("read0", 2);
  add("write0", 3);
  add("write1", 3);
  add("trigger0", 4);
  object.NotifyPropertyChanged(kTestFloatList);
  // Within a list the last one added is told first, so in1 comes before in0.
  EXPECT_EQ(order(), (std::vector<std::string>{"in1", "in0", "out0", "read0", "write1", "write0",
                                               "trigger0"}));
  for (const Notice& n : log) {
    EXPECT_EQ(n.target, &object);
    EXPECT_EQ(n.id, kTestFloatList);
    EXPECT_TRUE(n.whole);
    // Dependants are told before the links on the property are released.
    EXPECT_TRUE(n.ownLinkBound) << n.who;
  }
  // Afterwards every link on the property is released.
  EXPECT_EQ(object.referrerCount(), 0);
}

// Removing one element sends its index with the notice and does not report the whole property.
TEST_F(LinkedObjectNotifyTest, ElementRemovalNamesTheElement) {
  add("in0", 0);
  object.NotifyPropertyChangedAt(kTestFloatList, 2);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].index, 2);
  EXPECT_FALSE(log[0].whole);
  EXPECT_TRUE(log[0].ownLinkBound);
}

TEST_F(LinkedObjectNotifyTest, DependantsThatRemoveThemselvesAreToldOnce) {
  for (int list = 0; list < 5; ++list) {
    for (int k = 0; k < 3; ++k) {
      RecordingDependant* d = add(std::to_string(list) + "." + std::to_string(k), list);
      d->react = [](RecordingDependant& self) { self.Detach(); };
    }
  }
  object.NotifyPropertyChanged(kTestFloatList);
  // Five lists with three dependants each. Leaving a list during its own walk must neither skip a
  // neighbour nor repeat one.
  EXPECT_EQ(log.size(), 15u);
  EXPECT_EQ(object.inputDependantCount(), 0);
  EXPECT_EQ(object.outputDependantCount(), 0);
  EXPECT_EQ(object.readingActionCount(), 0);
  EXPECT_EQ(object.writingActionCount(), 0);
  EXPECT_EQ(object.watchingTriggerCount(), 0);
}

TEST_F(LinkedObjectNotifyTest, ADependantRemovedByAnotherIsSkipped) {
  RecordingDependant* first = add("first", 0);
  RecordingDependant* second = add("second", 0);
  // second was added last and so is told first; by the time first would have its turn it is no
  // longer in the list.
  second->react = [first](RecordingDependant&) { first->Detach(); };
  object.NotifyPropertyChanged(kTestFloatList);
  EXPECT_EQ(order(), (std::vector<std::string>{"second"}));
}

TEST_F(LinkedObjectNotifyTest, ADependantDeletedByAnotherIsSkipped) {
  add("first", 0);
  add("firstOutput", 1);
  RecordingDependant* killer = add("killer", 0);
  // The indices follow the order of the add calls. One victim shares the killer's list, the other
  // is in a list that has not been walked yet, so neither walk may use a pointer saved earlier.
  killer->react = [this](RecordingDependant&) {
    dependants[0].reset();  // its Detach leaves the lists
    dependants[1].reset();
  };
  object.NotifyPropertyChanged(kTestFloatList);
  EXPECT_EQ(order(), (std::vector<std::string>{"killer"}));
}

TEST(LinkedObjectTest, ADependantMayDestroyTheObjectBeingNotified) {
  std::vector<Notice> log;
  auto object = std::make_unique<TestObject>();
  RecordingDependant last("last", &log);
  RecordingDependant killer("killer", &log);
  last.watch(object.get(), kTestFloat);
  killer.watch(object.get(), kTestFloat);
  object->AddInputDependant(&last);
  object->AddInputDependant(&killer);
  // killer is told first, as the last one added. Both pointers are cleared before the reset, or
  // the destructors at the end of the test would call into the destroyed object.
  killer.react = [&](RecordingDependant&) {
    last.mWatched = nullptr;
    killer.mWatched = nullptr;
    object.reset();
  };
  // `object` becomes null while the call is running, so the call goes through a plain pointer.
  TestObject* raw = object.get();
  raw->NotifyPropertyChanged(kTestFloat);  // must not touch the destroyed object
  EXPECT_EQ(object, nullptr);
  // last gets no notice, because its list went away together with the object.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].who, "killer");
}

TEST(LinkedObjectTest, AddingIsUniqueAndRemovingAnAbsentMemberFails) {
  TestObject object;
  TestNode a;
  TestNode b;
  int index = -1;
  EXPECT_EQ(object.AddInputDependant(&a, &index), kOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(object.AddInputDependant(&b, &index), kOk);
  EXPECT_EQ(index, 1);
  // Adding a member again succeeds and returns its existing place, and the count stays at 2.
  EXPECT_EQ(object.AddInputDependant(&a, &index), kOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(object.inputDependantCount(), 2);
  EXPECT_EQ(object.AddOutputDependant(&b, &index), kOk);
  EXPECT_EQ(object.AddOutputDependant(&b, &index), kOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(object.outputDependantCount(), 1);
  EXPECT_EQ(object.RemoveOutputDependant(&a), kFailed);
  EXPECT_EQ(object.RemoveInputDependant(&a), kOk);
  EXPECT_EQ(object.RemoveInputDependant(&a), kFailed);
  // b moves up into the place of a, so an index is good only until the next removal. Reading past
  // the end gives null.
  EXPECT_EQ(object.inputDependantAt(0), &b);
  EXPECT_EQ(object.inputDependantAt(1), nullptr);
  EXPECT_EQ(object.AddReadingAction(nullptr), kFailed);
}

TEST(LinkedObjectTest, TouchTriggersJoinBothTriggerLists) {
  TestObject object;
  KindObject touch(kClassTouchTrigger);
  KindObject other(kClassTrigger);
  object.AddWatchingTrigger(&touch);
  object.AddWatchingTrigger(&other);
  // The repeated add must leave both lists unchanged; removal then takes the trigger out of both
  // with one call.
  object.AddWatchingTrigger(&touch);
  EXPECT_EQ(object.watchingTriggerCount(), 2);
  ASSERT_EQ(object.touchTriggerCount(), 1);
  EXPECT_EQ(object.touchTriggerAt(0), &touch);
  EXPECT_EQ(object.RemoveWatchingTrigger(&touch), kOk);
  EXPECT_EQ(object.touchTriggerCount(), 0);
  EXPECT_EQ(object.watchingTriggerCount(), 1);
}

TEST(LinkedObjectTest, FindDependantsByKindAndProperty) {
  TestObject object;
  TestObject elsewhere;
  TestNode reader;
  // The pair with property 5 belongs to another object, so a search for 5 on `object` must not
  // match this reader.
  reader.inputs = {{&elsewhere, 5}, {&object, kTestFloat}};
  TestNode anyReader;
  // Matches whichever property is searched for, which is why this node is found for both
  // kTestFloat and 5.
  anyReader.inputs = {{&object, kAnyProperty}};
  KindObject unrelated(kClassTrigger);
  TestNode writer;
  writer.outputs = {{&object, kTestInt}};
  object.AddInputDependant(&reader);
  object.AddInputDependant(&anyReader);
  object.AddOutputDependant(&writer);

  EXPECT_EQ(object.FindInputDependantIndex(TestNode::kClass, kTestFloat, 0), 0);
  EXPECT_EQ(object.FindInputDependantIndex(TestNode::kClass, kTestFloat, 1), 1);  // -2 input
  EXPECT_EQ(object.FindInputDependantIndex(TestNode::kClass, 5, 0), 1);  // 5 is on another object
  // Searching for the whole object accepts a dependant on any of its properties.
  EXPECT_EQ(object.FindInputDependantIndex(TestNode::kClass, kWholeObject, 0), 0);
  EXPECT_EQ(object.FindInputDependantIndex(kClassTrigger, kWholeObject, 0), -1);
  EXPECT_EQ(object.FindInputDependantIndex(TestNode::kClass, kTestFloat, 2), -1);
  // A negative last argument behaves like 0.
  EXPECT_EQ(object.FindInputDependantIndex(TestNode::kClass, kTestFloat, -5), 0);
  // The class test accepts base kinds, so a TestNode is found as a scene node.
  EXPECT_EQ(object.FindOutputDependantIndex(kClassSceneNode, kTestInt, 0), 0);
  EXPECT_EQ(object.FindOutputDependantIndex(kClassSceneNode, kTestFloat, 0), -1);
  // This form returns the dependant itself, and null where the index form gives -1.
  EXPECT_EQ(object.FindOutputDependant(TestNode::kClass, kTestInt), &writer);
  EXPECT_EQ(object.FindOutputDependant(TestNode::kClass, kTestFloat), nullptr);
}

}  // namespace
}  // namespace kestrane::test
