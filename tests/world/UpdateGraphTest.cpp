/*
 * Checks how an update graph orders nodes by the properties they read and write, which nodes it
 * evaluates in a step, how an interaction target displaces other nodes, and how the graph is
 * stored and restored. The tests declare inputs and outputs on spy nodes, add and activate them,
 * then compare node names, edges or the shared call log. List order settles ties, so readers are
 * often created before writers to show that an edge, not creation order, decided the result. The
 * stored tests freeze and write a graph, or build its bytes by hand, and read them back with a
 * sentinel behind the record.
 */
#include "world/UpdateGraph.h"

#include "tests/support/StreamBuilder.h"
#include "tests/world/WorldSpies.h"
#include "tests/world/WorldTestObjects.h"
#include "world/Universe.h"
#include "core/BinaryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kestrane::test {
namespace {

// "n<i>".
std::string Numbered(int i) {
  std::string name = "n";
  name += std::to_string(i);
  return name;
}

// The names of the objects in a list.
std::vector<std::string> Names(const std::vector<SceneNode*>& objects) {
  std::vector<std::string> names;
  // The downcast relies on every object in these graphs being a GraphNode. Another SceneNode type
  // in a list passed here would make it undefined behaviour.
  for (SceneNode* object : objects) names.push_back(static_cast<GraphNode*>(object)->name);
  return names;
}

// Nodes that write and read properties of one shared object, in a graph that
// stands alone. The graph goes before the nodes.
class UpdateGraphTest : public testing::Test {
 protected:
  // The fixture keeps ownership and the test gets a plain pointer. That pointer stays good when
  // the vector grows, because only the unique_ptr moves and not the node.
  GraphNode* Node(const std::string& name, ClassCode code = 902) {
    nodes.push_back(std::make_unique<GraphNode>(name, &log, code));
    return nodes.back().get();
  }
  // Adds nodes in creation order, which becomes the tie-break in the sort. Nodes created after
  // this call stay outside the graph until the test adds them itself, as the drag tests do.
  void AddAll(bool activate = true) {
    for (auto& node : nodes) {
      graph->AddObject(node.get());
      if (activate) graph->Activate(node.get());
    }
  }
  std::vector<std::string> Order() {
    // Sorts only when the graph reports its order as out of date. A test that changes the graph
    // and then calls this also checks that the change invalidated the old order; a forced sort
    // would hide a missed invalidation.
    if (!graph->isOrderValid()) graph->SortNodes();
    return Names(graph->orderedObjects());
  }
  // The log entries of one kind of call, as "<node>".
  std::vector<std::string> Calls(const std::string& call) const {
    std::vector<std::string> names;
    for (const std::string& entry : log) {
      const std::size_t dot = entry.find('.');
      // An entry matches only if the whole text after its first dot equals the call.
      // "drag.evaluate" gives "drag" for "evaluate", while an entry with arguments, such as
      // "follower.follow 2 20002000", does not match plain "follow".
      if (entry.compare(dot + 1, std::string::npos, call) == 0) names.push_back(entry.substr(0, dot));
    }
    return names;
  }

  // Members are destroyed in reverse order of declaration, so the log and the shared object
  // outlive the nodes that were given their addresses. Keep both above the nodes.
  SpyLog log;
  WorldObject data{900};
  std::vector<std::unique_ptr<GraphNode>> nodes;
  std::unique_ptr<UpdateGraph> graph = std::make_unique<UpdateGraph>(nullptr);

  void TearDown() override { graph.reset(); }
};

TEST_F(UpdateGraphTest, AReaderComesAfterTheWriter) {
  // The reader is created first, so list order alone would give reader, writer. Only the edge from
  // property 5 can turn it round.
  GraphNode* reader = Node("reader");
  GraphNode* writer = Node("writer");
  reader->addInput(&data, 5);
  writer->addOutput(&data, 5);
  AddAll();
  EXPECT_EQ(Order(), (std::vector<std::string>{"writer", "reader"}));
  UpdateGraphNode* writerNode = writer->updateGraphNode();
  ASSERT_EQ(writerNode->strongSuccessors().size(), 1u);
  EXPECT_EQ(writerNode->strongSuccessors()[0], reader->updateGraphNode());
  EXPECT_EQ(graph->activeNodeCount(), 2);
  EXPECT_EQ(graph->linkedNodeCount(), 2);
}

TEST_F(UpdateGraphTest, AnInputWithALowerOrderGivesAWeakEdge) {
  GraphNode* reader = Node("reader");
  GraphNode* writer = Node("writer");
  reader->addInput(&data, 5, 1000);  // needs order 1000; the writer runs at 2000
  writer->addOutput(&data, 5, 2000);
  AddAll();
  // The writer's 2000 lies above the 1000 the reader asks for, so the edge is weak and does not
  // hold the reader back. The result is plain list order, and the edge shows up only among all
  // successors.
  EXPECT_EQ(Order(), (std::vector<std::string>{"reader", "writer"}));
  const UpdateGraphNode* writerNode = writer->updateGraphNode();
  EXPECT_TRUE(writerNode->strongSuccessors().empty());
  ASSERT_EQ(writerNode->allSuccessors().size(), 1u);
  EXPECT_EQ(writerNode->allSuccessors()[0], reader->updateGraphNode());
}

TEST_F(UpdateGraphTest, EdgesNeedMatchingPropertiesAndUsedInputs) {
  GraphNode* other = Node("other");
  GraphNode* any = Node("any");
  GraphNode* writer = Node("writer");
  other->addInput(&data, 6);
  any->addInput(&data, kAnyProperty);  // the whole object matches every id
  writer->addOutput(&data, 5);
  AddAll();
  // Property 6 does not match the writer's 5, so "other" keeps its place at the front. "any" was
  // created before the writer but matches through kAnyProperty and has to wait, which makes it the
  // writer's single successor.
  EXPECT_EQ(Order(), (std::vector<std::string>{"other", "writer", "any"}));
  EXPECT_EQ(writer->updateGraphNode()->allSuccessors().size(), 1u);
}

TEST_F(UpdateGraphTest, ATwoNodeCycleStartsWithTheNodeWithMoreStrongSuccessors) {
  GraphNode* a = Node("a");
  GraphNode* b = Node("b");
  GraphNode* c = Node("c");
  // a -> b, b -> a, b -> c.
  a->addOutput(&data, 1);
  b->addInput(&data, 1);
  b->addOutput(&data, 2);
  a->addInput(&data, 2);
  c->addInput(&data, 2);
  AddAll();
  // In the ring of a and b neither node is free to start. Node b has two strong successors, a and
  // c, against one for a, so b goes first although a leads the list. That frees a and c, which
  // follow in list order.
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(UpdateGraphTest, ANodeThatPrefersItsPredecessorLetsItGoFirst) {
  GraphNode* a = Node("a");
  GraphNode* b = Node("b");
  GraphNode* c = Node("c");
  a->addOutput(&data, 1);
  b->addInput(&data, 1);
  b->addOutput(&data, 2);
  a->addInput(&data, 2);
  c->addInput(&data, 2);
  // The edges are the same as in the previous test, where b went first. This flag alone makes b
  // yield to its predecessor a, so the order becomes a, b, c.
  b->transformNode = true;
  AddAll();
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(UpdateGraphTest, MeshRefreshModifiersWaitForTheSecondPass) {
  // Created first and without any edges, this node would lead the list by the usual tie-break. Its
  // class code alone moves it behind both ordinary nodes.
  Node("refresh", kClassMeshRefreshModifier);
  GraphNode* writer = Node("writer");
  GraphNode* reader = Node("reader");
  writer->addOutput(&data, 1);
  reader->addInput(&data, 1);
  AddAll();
  EXPECT_EQ(Order(), (std::vector<std::string>{"writer", "reader", "refresh"}));
}

TEST_F(UpdateGraphTest, InactiveNodesStayOutOfTheOrder) {
  GraphNode* a = Node("a");
  GraphNode* b = Node("b");
  a->addOutput(&data, 1);
  b->addInput(&data, 1);
  AddAll();
  // Deactivation takes the node out of its neighbours' edges but leaves it in the graph. Its
  // declared output remains, so activating it again below restores the edge and the order a, b
  // without another AddObject.
  graph->Deactivate(a);
  EXPECT_FALSE(a->updateGraphNode()->isLinked());
  EXPECT_TRUE(b->updateGraphNode()->strongPredecessors().empty());
  EXPECT_EQ(Order(), (std::vector<std::string>{"b"}));
  graph->Activate(a);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
}

// Random graphs: every strong edge is respected by the order, every active
// node is in it once, and with cycles the sort still ends.
class UpdateGraphRandomTest : public UpdateGraphTest, public testing::WithParamInterface<int> {};

TEST_P(UpdateGraphRandomTest, TheOrderRespectsEveryStrongEdge) {
  std::mt19937 random(static_cast<std::uint32_t>(GetParam()));
  // Seeds 1 to 12 give 41 to 52 nodes, and seeds 3, 6, 9 and 12 allow cycles. A seed repeats its
  // graph with one standard library, but the result of std::shuffle may differ between libraries.
  const int count = 40 + GetParam() % 30;
  const bool cyclic = GetParam() % 3 == 0;
  // The shuffled rank is a hidden valid order. When each edge runs from a lower to a higher rank
  // no cycle can form, and because rank is unrelated to list position, list order cannot pass the
  // test by luck.
  std::vector<int> rank(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) rank[static_cast<std::size_t>(i)] = i;
  std::shuffle(rank.begin(), rank.end(), random);
  for (int i = 0; i < count; ++i) Node(Numbered(i));
  // Node i writes property 100 + i; a reader of lower rank than its writer
  // is allowed only in cyclic graphs.
  std::set<std::pair<int, int>> strongEdges;
  for (int i = 0; i < count; ++i) nodes[static_cast<std::size_t>(i)]->addOutput(&data, 100 + i);
  for (int j = 0; j < count; ++j) {
    for (int k = 0; k < 3; ++k) {
      const int i = static_cast<int>(random() % static_cast<unsigned>(count));
      // Self-reads are dropped, as are backward edges in acyclic graphs, so a node ends up with at
      // most three inputs and may have none.
      if (i == j) continue;
      const bool forward = rank[static_cast<std::size_t>(i)] < rank[static_cast<std::size_t>(j)];
      if (!forward && !cyclic) continue;
      // About one input in five gets the low order 1000 and counts as weak. Weak edges may be
      // broken by the sort, so they are not recorded; a pair drawn twice as strong is kept once by
      // the set.
      const bool weak = random() % 5 == 0;
      nodes[static_cast<std::size_t>(j)]->addInput(&data, 100 + i, weak ? 1000 : 1000000);
      if (!weak) strongEdges.insert({i, j});
    }
  }
  AddAll();
  graph->SortNodes();
  const std::vector<SceneNode*> order = graph->orderedObjects();
  ASSERT_EQ(static_cast<int>(order.size()), count);
  std::map<const SceneNode*, int> position;
  for (std::size_t p = 0; p < order.size(); ++p) position[order[p]] = static_cast<int>(p);
  // The list holds count entries and the map has one key per distinct object. Both sizes being
  // equal to count proves that each node occurs exactly once, without a duplicate hiding a missing
  // node.
  EXPECT_EQ(static_cast<int>(position.size()), count);
  // A ring of strong edges cannot be respected in full, so for cyclic seeds the test stops at
  // termination and completeness.
  if (cyclic) return;
  for (const auto& [from, to] : strongEdges) {
    EXPECT_LT(position[nodes[static_cast<std::size_t>(from)].get()],
              position[nodes[static_cast<std::size_t>(to)].get()])
        << from << " -> " << to;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, UpdateGraphRandomTest, testing::Range(1, 13));

TEST_F(UpdateGraphTest, LongChainsAndCyclesSortWithoutDeepRecursion) {
  // Following one edge per call would nest up to 50000 calls here, enough to endanger a normal
  // stack.
  constexpr int kCount = 50000;
  // One object per link, as a world's transforms are.
  std::vector<std::unique_ptr<WorldObject>> links;
  for (int i = 0; i < kCount; ++i) links.push_back(std::make_unique<WorldObject>(49));
  nodes.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    GraphNode* node = Node("n");
    node->addOutput(links[static_cast<std::size_t>(i)].get(), 1);
    // Node i writes link i and reads link i - 1, which makes one chain through all nodes. Node 0
    // gets its input after the loop, from link 49999, so that no node is free to start.
    if (i > 0) node->addInput(links[static_cast<std::size_t>(i - 1)].get(), 1);
  }
  nodes.front()->addInput(links.back().get(), 1);  // closes the ring
  AddAll();
  graph->SortNodes();
  // The ring has to be opened somewhere, but no node may be lost by doing so. Which node comes
  // first is left open.
  EXPECT_EQ(graph->orderCount(), kCount);
}

TEST_F(UpdateGraphTest, EvaluationTakesDueNodesInOrderAndClearsTheirFlag) {
  GraphNode* reader = Node("reader");
  GraphNode* writer = Node("writer");
  GraphNode* always = Node("always");
  reader->addInput(&data, 5);
  writer->addOutput(&data, 5);
  always->everyStep = true;
  AddAll();
  graph->Evaluate();  // activation marked all as needing an update
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"writer", "reader", "always"}));
  log.clear();
  // Nothing changed since the first step, which cleared the marks set by activation, so only the
  // node that asks to run every step is called.
  graph->Evaluate();
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"always"}));
  log.clear();
  // Two separate causes make nodes due again: the reader refers to the marked object, and the
  // writer is forced. They still run in graph order, writer first, not in the order of these
  // calls.
  graph->MarkReferrersChanged(&data);
  writer->setForcedEvaluation(true);
  graph->Evaluate();
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"writer", "reader", "always"}));
  // Not interactive: nodes that skip then are left out.
  log.clear();
  writer->setEvaluationFlag(true);
  graph->Evaluate();
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"always"}));
}

TEST_F(UpdateGraphTest, SubStepsTakeOnlyTheNodesWithTheirOwnTimeStep) {
  GraphNode* stepped = Node("stepped");
  GraphNode* plain = Node("plain");
  // Both nodes run every step, so only this time step tells them apart. It is what the two
  // counters count and what a sub-step selects by.
  stepped->timeStep = 0.1f;
  stepped->everyStep = true;
  plain->everyStep = true;
  AddAll();
  EXPECT_EQ(graph->timeStepNodeCount(), 1);
  EXPECT_EQ(graph->runningAnimations(), 1);
  graph->EvaluateSubStep();
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"stepped"}));
  graph->Deactivate(stepped);
  EXPECT_EQ(graph->timeStepNodeCount(), 0);
  EXPECT_EQ(graph->runningAnimations(), 0);
  // The count is already 0, so a change of -5 must stop at 0 instead of going negative.
  graph->changeRunningAnimations(-5);
  EXPECT_EQ(graph->runningAnimations(), 0);
}

TEST_F(UpdateGraphTest, NodesRemovedDuringEvaluationAreSkipped) {
  GraphNode* first = Node("first");
  GraphNode* second = Node("second");
  first->everyStep = true;
  second->everyStep = true;
  AddAll();
  first->onEvaluate = [&]() {
    // The removal happens while Evaluate is going through its nodes and second is still due. The
    // object stays alive in the fixture, so it is left out because it has no graph node any more,
    // not because it is gone.
    graph->RemoveObject(second);
    return kOk;
  };
  graph->Evaluate();
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"first"}));
  EXPECT_EQ(second->updateGraphNode(), nullptr);
  EXPECT_EQ(graph->nodeCount(), 1);
}

TEST_F(UpdateGraphTest, AnExclusiveInteractionSuspendsConflictingNodesUntilItEnds) {
  GraphNode* animator = Node("animator");
  GraphNode* bystander = Node("bystander");
  // The animator writes the same property of the same object as the drag below and therefore
  // conflicts with it. The bystander writes property 7 of that object and must stay untouched.
  animator->addOutput(&data, 20002000, 2000);
  bystander->addOutput(&data, 7, 2000);
  animator->everyStep = true;
  bystander->everyStep = true;
  AddAll();
  // Created after AddAll so that it is added and activated in separate steps. Adding makes it the
  // interaction target; only activating it tells the animator about the drag.
  GraphNode* drag = Node("drag");
  drag->locked = true;
  drag->setWantsOwnGraphNode(true);  // exclusive: it gets a node of its own
  drag->everyStep = true;
  drag->addOutput(&data, 20002000, 1000);
  graph->AddObject(drag);
  EXPECT_EQ(graph->interactionTarget(), drag);
  ASSERT_NE(drag->updateGraphNode(), nullptr);
  log.clear();
  graph->Activate(drag);
  EXPECT_EQ(Calls("dragStart"), (std::vector<std::string>{"animator"}));

  log.clear();
  // The log was cleared after activation, so the animator's "deactivated" entry comes from this
  // step. It is suspended before its turn and is missing from the calls, although it asks to run
  // every step.
  graph->Evaluate();
  EXPECT_EQ(Calls("deactivated"), (std::vector<std::string>{"animator"}));
  EXPECT_TRUE(animator->updateGraphNode()->isSuspended());
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"bystander", "drag"}));

  // The interaction ends: the animator resumes and is evaluated again.
  log.clear();
  graph->Deactivate(drag);
  graph->RemoveObject(drag);
  // Resuming needs no Activate call from the test: ending the drag activates the suspended
  // animator again, and the next step runs it in its old place before the bystander.
  EXPECT_EQ(Calls("activated"), (std::vector<std::string>{"animator"}));
  EXPECT_FALSE(animator->updateGraphNode()->isSuspended());
  log.clear();
  graph->Evaluate();
  EXPECT_EQ(Calls("evaluate"), (std::vector<std::string>{"animator", "bystander"}));
}

TEST_F(UpdateGraphTest, ATargetWithoutANodeRunsFirstThenItsDependantsAndCoupledNodes) {
  WorldObject moved(49);
  GraphNode* follower = Node("follower");
  GraphNode* reader = Node("reader");
  // The follower writes the property the drag writes, which would make it a conflicting node.
  // Being able to follow, it is coupled to the drag and keeps running.
  follower->canFollow = true;
  follower->addOutput(&moved, 20002000, 2000);
  reader->addInput(&moved, 20002000);
  AddAll();
  GraphNode* drag = Node("drag");
  drag->locked = true;
  drag->addOutput(&moved, 20002000, 1000);
  drag->result = kOk;
  drag->everyStep = true;
  graph->AddObject(drag);
  graph->Activate(drag);
  // Locked but without asking for a node of its own, the drag is only the interaction target. It
  // has no edges, so the graph has to run it ahead of the sorted nodes.
  EXPECT_EQ(drag->updateGraphNode(), nullptr);
  graph->setCouplingFlags(2);
  log.clear();
  graph->Evaluate();
  // The whole log is compared, so an extra call or a different sequence fails as well. The reader
  // depends on the moved object and runs straight after the drag; the follower first hears of the
  // move and is then evaluated.
  EXPECT_EQ(log, (std::vector<std::string>{"drag.evaluate", "reader.evaluate",
                                           "follower.follow 2 20002000", "follower.evaluate"}));
  EXPECT_EQ(Names(graph->coupledObjects()), (std::vector<std::string>{"follower"}));

  // The target ends without a node: the conflicting nodes hear of it.
  log.clear();
  graph->Deactivate(drag);
  EXPECT_EQ(Calls("dragEnd"), (std::vector<std::string>{"follower"}));
  EXPECT_TRUE(graph->coupledObjects().empty());
}

TEST_F(UpdateGraphTest, OneShotBehavioursAreDeletedOnceNoInteractionIsInProgress) {
  int destroyed = 0;
  // Allocated with plain new and kept out of the fixture's list because the graph deletes one-shot
  // behaviours itself. An owning pointer in the test would delete them a second time.
  auto* target = new GraphNode("target", &log, 902, {}, &destroyed);
  auto* oneShot = new GraphNode("oneShot", &log, 902, {}, &destroyed);
  target->locked = true;
  target->oneShot = true;
  oneShot->locked = true;
  oneShot->oneShot = true;
  graph->AddObject(target);
  graph->AddObject(oneShot);
  // The first locked behaviour takes the free target slot and the second is queued. Neither gets a
  // graph node, hence the node count of 0.
  EXPECT_EQ(graph->interactionTarget(), target);
  EXPECT_EQ(graph->queuedOneShots(), (std::vector<SceneNode*>{oneShot}));
  EXPECT_EQ(graph->nodeCount(), 0);
  graph->setInteractionInProgress(true);
  // The interaction flag holds back both deletions, that of the target and that of the queued one.
  // The first step after it is cleared removes them together.
  graph->Evaluate();
  EXPECT_EQ(destroyed, 0);
  graph->setInteractionInProgress(false);
  graph->Evaluate();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(graph->interactionTarget(), nullptr);
  EXPECT_TRUE(graph->queuedOneShots().empty());
}

TEST_F(UpdateGraphTest, FrozenGraphsLeaveAddingAndActivatingAlone) {
  GraphNode* node = Node("node");
  graph->setFrozen(true);
  graph->AddObject(node);
  graph->Activate(node);
  // Both calls on the frozen graph are ignored without a trace on the node, so it can be added
  // normally once the graph is thawed.
  EXPECT_EQ(node->updateGraphNode(), nullptr);
  EXPECT_FALSE(node->isActive());
  graph->setFrozen(false);
  graph->AddObject(node);
  graph->setFrozen(true);
  graph->RemoveObject(node);  // a node is never left behind
  EXPECT_EQ(node->updateGraphNode(), nullptr);
  EXPECT_EQ(graph->nodeCount(), 0);
}

TEST_F(UpdateGraphTest, NodeChangedRecomputesTheEdges) {
  GraphNode* reader = Node("reader");
  GraphNode* writer = Node("writer");
  reader->addInput(&data, 5);
  AddAll();
  EXPECT_EQ(Order(), (std::vector<std::string>{"reader", "writer"}));
  writer->addOutput(&data, 5);
  // Edges are built from the inputs and outputs known at the time. An output added later has to be
  // announced with this call, or the graph would keep the order reader, writer.
  graph->NodeChanged(writer);
  EXPECT_EQ(Order(), (std::vector<std::string>{"writer", "reader"}));
}

// --- stored form -------------------------------------------------------------------------

// A universe whose object table resolves the nodes by their stream ids.
class StoredGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    universe.setMemberFactory(&factory);
    ASSERT_EQ(universe.Initialize(), kOk);
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(std::make_unique<GraphNode>(Numbered(i), &log));
      nodes.back()->setStreamObjectId(0x100 + i);
      // The two lists are parallel: entry i of refs is the id for entry i of objects, so a stored
      // 0x101 resolves to n1. Ids and objects must be appended in step.
      factory.settings.refs.push_back(0x100u + static_cast<std::uint32_t>(i));
      factory.settings.objects.push_back(nodes.back().get());
    }
    // n2 -> n0 strong, n2 -> n1 weak.
    nodes[2]->addOutput(&data, 1);
    nodes[0]->addInput(&data, 1);
    nodes[1]->addInput(&data, 1, 10);
  }
  void TearDown() override {
    source.reset();
    target.reset();
  }

  // The stored graph of the source, frozen and written in format 2.
  Bytes WriteSource(int format = 2) {
    source = std::make_unique<UpdateGraph>(&universe);
    for (auto& node : nodes) {
      source->AddObject(node.get());
      source->Activate(node.get());
    }
    source->setCouplingFlags(3);
    // Freezing comes after the nodes are added, because a frozen graph ignores AddObject and
    // Activate. Nothing here sorts, so the graph itself has to have its order ready for the
    // record.
    source->setFrozen(true);
    BinaryStreamWriter writer;
    writer.setFormat(format);
    EXPECT_EQ(source->Write(writer), kOk);
    source.reset();  // the nodes are free for the reader
    // Clears what activation left on the nodes. A node found active after a read was therefore
    // made so by the read, and the malformed cases can expect all nodes to be inactive.
    for (auto& node : nodes) node->setActive(false);
    return writer.bytes();
  }

  // Reads the bytes, followed by a sentinel, into an empty frozen graph.
  ResultCode ReadTarget(Bytes bytes, bool frozen = true, int format = 2) {
    // The sentinel stands directly behind the record. Reading it back intact shows that Read
    // consumed exactly the stored length, whether it accepted the graph or skipped it.
    AppendU32(&bytes, 0xC0FFEEu);
    stream = bytes;
    target = std::make_unique<UpdateGraph>(&universe);
    target->setFrozen(frozen);
    MemoryStreamReader reader(stream.data(), stream.size());
    reader.setFormat(format);
    const ResultCode result = target->Read(reader);
    // Reset first so that a value from an earlier read cannot satisfy a test. After a failed read
    // the stream position means nothing, and the sentinel stays 0.
    sentinel = 0;
    if (result == kOk) {
      EXPECT_EQ(reader.ReadInt32(&sentinel), kOk);
    }
    return result;
  }

  SpyLog log;
  SpyFactory factory{&log};
  WorldObject data{900};
  std::vector<std::unique_ptr<GraphNode>> nodes;
  Universe universe{false, false};
  std::unique_ptr<UpdateGraph> source;
  std::unique_ptr<UpdateGraph> target;
  Bytes stream;
  std::uint32_t sentinel = 0;
};

TEST_F(StoredGraphTest, TheStoredGraphComesBackWithItsOrderAndEdges) {
  const Bytes bytes = WriteSource();
  ASSERT_EQ(ReadTarget(bytes), kOk);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(target->nodeCount(), 3);
  EXPECT_EQ(target->activeNodeCount(), 3);
  EXPECT_EQ(target->couplingFlags(), 3);
  EXPECT_TRUE(target->isOrderValid());
  // In list order n0 must wait for n2, n1 has only a weak predecessor and goes at once, then n2
  // runs and frees n0. The restored graph shows this order without being sorted again.
  EXPECT_EQ(Names(target->orderedObjects()), (std::vector<std::string>{"n1", "n2", "n0"}));
  const UpdateGraphNode* writer = nodes[2]->updateGraphNode();
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->strongSuccessors(), (std::vector<UpdateGraphNode*>{nodes[0]->updateGraphNode()}));
  // All successors include the strong ones: n0 by the strong edge and n1 by the weak one.
  EXPECT_EQ(writer->allSuccessors().size(), 2u);
  EXPECT_TRUE(nodes[0]->isActive());
  EXPECT_TRUE(nodes[0]->graphChanged());
}

TEST_F(StoredGraphTest, AGraphIsReadOnlyIntoAnEmptyFrozenGraphOfFormatTwo) {
  const Bytes bytes = WriteSource();
  // A graph that is not frozen ignores the record but still succeeds and steps over it, so
  // whatever follows in the stream can be read.
  ASSERT_EQ(ReadTarget(bytes, false), kOk);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(target->nodeCount(), 0);
  target.reset();
  ASSERT_EQ(ReadTarget(bytes, true, 1), kOk);
  EXPECT_EQ(target->nodeCount(), 0);
  // Not frozen while written: nothing but the length and the present byte.
  EXPECT_EQ(WriteSource(1), (Bytes{1, 0, 0, 0, 0}));
}

// The stored layout written by hand: three nodes, refs 0x100.., all flags
// clear but active, order 2 0 1, edges 2 -> 0 strong, 2 -> 1 weak.
struct StoredGraphCase {
  const char* name;
  std::function<void(Bytes*)> edit;  // changes the body before the length is put in front
  ResultCode expected;
  // Loading is all or nothing in these cases: either the three nodes are there or none is.
  int nodesAfter;
};

Bytes StoredBody(int count, const std::vector<std::uint32_t>& refs, const std::vector<std::uint16_t>& order,
                 std::uint32_t edgeCount) {
  // With three nodes and three order entries the body is 66 bytes: 1 present, 4 count, 27 for
  // nodes, 4 and 6 for the order, 4 edge count, 16 for edges and 4 flags. Numbers are
  // little-endian. The edge part is fixed, so other node counts need their own body.
  Bytes body;
  AppendU8(&body, 1);  // present
  AppendU32(&body, static_cast<std::uint32_t>(count));
  for (std::uint32_t ref : refs) {
    AppendU32(&body, ref);
    AppendU8(&body, 1u << 3);  // active
    AppendU32(&body, 0);       // satisfied count
  }
  AppendU32(&body, static_cast<std::uint32_t>(order.size()));
  for (std::uint16_t index : order) AppendU16(&body, index);
  AppendU32(&body, edgeCount);
  AppendU16(&body, 0);  // n0: no weak, no strong
  AppendU16(&body, 0);
  AppendU16(&body, 0);  // n1
  AppendU16(&body, 0);
  // Each node stores its weak count, its strong count, then the weak and the strong indices. For
  // n2 these lie at offsets 54, 56, 58 and 60.
  AppendU16(&body, 1);  // n2: one weak (n1), one strong (n0)
  AppendU16(&body, 1);
  AppendU16(&body, 1);
  AppendU16(&body, 0);
  AppendU32(&body, 0);  // coupling flags
  return body;
}

class StoredGraphCaseTest : public StoredGraphTest, public testing::WithParamInterface<StoredGraphCase> {};

TEST_P(StoredGraphCaseTest, MalformedGraphsAreSkippedByTheirLength) {
  const StoredGraphCase& row = GetParam();
  Bytes body = StoredBody(3, {0x100, 0x101, 0x102}, {2, 0, 1}, 3);
  row.edit(&body);
  Bytes bytes;
  // The length is taken after the edit, so a body cut to 50 bytes or grown to 67 still has a
  // matching length. The fault then lies inside the record, and the reader can skip it to reach
  // the sentinel.
  AppendU32(&bytes, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&bytes, body);
  if (row.name == std::string("LengthPastTheEnd")) {
    // An edit sees only the body, so this case is picked by name. The length 66 becomes 0xFFFF, or
    // 65535, far more than the stream holds, and the read has to fail because there is no known
    // end to skip to.
    bytes[0] = 0xFF;
    bytes[1] = 0xFF;
  }
  EXPECT_EQ(ReadTarget(bytes), row.expected);
  if (row.expected == kOk) {
    EXPECT_EQ(sentinel, 0xC0FFEEu);
  }
  EXPECT_EQ(target->nodeCount(), row.nodesAfter);
  for (auto& node : nodes) {
    if (row.nodesAfter == 0) {
      // A record may be rejected late, after nodes were already made for its first entries.
      // Nothing of that attempt may remain on the objects.
      EXPECT_EQ(node->updateGraphNode(), nullptr);
      EXPECT_FALSE(node->isActive());
    }
  }
}

// Offsets into the body: present 0, count 1, node i at 5 + 9 i, order count
// 32, order entries 36, edge count 42, per-node edges 46.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredGraphCaseTest,
    testing::Values(
        StoredGraphCase{"Sound", [](Bytes*) {}, kOk, 3},
        StoredGraphCase{"OrderIndexBeyondTheNodes", [](Bytes* b) { (*b)[36] = 3; }, kOk, 0},
        StoredGraphCase{"OrderEntryTwice", [](Bytes* b) { (*b)[38] = 2; }, kOk, 0},
        StoredGraphCase{"UnresolvedReference", [](Bytes* b) { (*b)[5] = 0x77; }, kOk, 0},
        StoredGraphCase{"ObjectTwice", [](Bytes* b) { (*b)[14] = 0x00; }, kOk, 0},
        StoredGraphCase{"EdgeCountDiffers", [](Bytes* b) { (*b)[42] = 2; }, kOk, 0},
        StoredGraphCase{"EdgeIndexBeyondTheNodes", [](Bytes* b) { (*b)[58] = 9; }, kOk, 0},
        StoredGraphCase{"HugeNodeCount", [](Bytes* b) { (*b)[4] = 0x7F; }, kOk, 0},
        StoredGraphCase{"NegativeNodeCount", [](Bytes* b) { (*b)[4] = 0x80; }, kOk, 0},
        StoredGraphCase{"OrderLongerThanTheNodes", [](Bytes* b) { (*b)[32] = 4; }, kOk, 0},
        StoredGraphCase{"EdgeCountsPastTheRecord", [](Bytes* b) { (*b)[55] = 0xFF; }, kOk, 0},
        StoredGraphCase{"TrailingBytes", [](Bytes* b) { AppendU8(b, 0); }, kOk, 0},
        StoredGraphCase{"TruncatedRecord", [](Bytes* b) { b->resize(50); }, kOk, 0},
        StoredGraphCase{"NotPresent", [](Bytes* b) { (*b)[0] = 0; }, kOk, 0},
        StoredGraphCase{"LengthPastTheEnd", [](Bytes*) {}, kReadFailed, 0}),
    [](const testing::TestParamInfo<StoredGraphCase>& info) { return std::string(info.param.name); });

TEST_F(StoredGraphTest, AnUnresolvedNodeThatNothingNamesIsLeftOut) {
  Bytes body;
  AppendU8(&body, 1);
  AppendU32(&body, 3);
  // The middle id resolves to nothing, but neither the order nor an edge uses index 1, so the rest
  // is kept. In the table's unresolved case node 0 is missing, which both use, and the whole graph
  // is dropped.
  for (std::uint32_t ref : {0x100u, 0x177u, 0x102u}) {
    AppendU32(&body, ref);
    AppendU8(&body, 1u << 3);
    AppendU32(&body, 0);
  }
  AppendU32(&body, 2);  // order: n2, n0
  // Indices keep counting stored entries, including the one left out: n2 is still 2 although only
  // two nodes are made.
  AppendU16(&body, 2);
  AppendU16(&body, 0);
  // The edge part, in contrast, has entries only for nodes that were made, so its count is 2 and
  // n1 has no empty entry in between.
  AppendU32(&body, 2);  // edges of the two nodes made
  AppendU16(&body, 0);
  AppendU16(&body, 0);
  AppendU16(&body, 0);  // n2 -> n0 strong
  AppendU16(&body, 1);
  AppendU16(&body, 0);
  AppendU32(&body, 0);
  Bytes bytes;
  AppendU32(&bytes, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&bytes, body);
  ASSERT_EQ(ReadTarget(bytes), kOk);
  EXPECT_EQ(sentinel, 0xC0FFEEu);
  EXPECT_EQ(target->nodeCount(), 2);
  EXPECT_EQ(Names(target->orderedObjects()), (std::vector<std::string>{"n2", "n0"}));
  EXPECT_EQ(nodes[1]->updateGraphNode(), nullptr);
  EXPECT_EQ(nodes[2]->updateGraphNode()->strongSuccessors(),
            (std::vector<UpdateGraphNode*>{nodes[0]->updateGraphNode()}));
}

TEST_F(StoredGraphTest, TheHandWrittenLayoutMatchesTheWriter) {
  // Comparing every byte with the real writer ties the hand-built body to the actual layout, so
  // the offsets used by the malformed cases cannot drift from it unnoticed.
  const Bytes written = WriteSource();
  // The writer's order is n1 n2 n0 (list order, n2 first released by the
  // first pass after n1): compare the body field by field.
  Bytes body = StoredBody(3, {0x100, 0x101, 0x102}, {1, 2, 0}, 3);
  body[5 + 4] = static_cast<std::uint8_t>(1u << 0 | 1u << 3);  // linked, active
  body[14 + 4] = static_cast<std::uint8_t>(1u << 0 | 1u << 3);
  body[23 + 4] = static_cast<std::uint8_t>(1u << 0 | 1u << 3);
  // This is the low byte of n0's satisfied count, at offset 10. The counts of n1 and n2 stay 0
  // because neither has a strong predecessor.
  body[5 + 5] = 1;  // n0 had one satisfied strong predecessor
  body[body.size() - 4] = 3;  // coupling flags
  Bytes expected;
  AppendU32(&expected, static_cast<std::uint32_t>(body.size()));
  AppendBytes(&expected, body);
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace kestrane::test
