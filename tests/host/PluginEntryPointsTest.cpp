/*
 * Calls the plug-in's exported functions directly, as a browser would, and checks the codes they
 * answer and the tables they fill or copy. The browser table taken in by NP_Initialize or
 * CopyBrowserFunctions becomes one process-wide copy that the NPN_ wrappers read, so a test that
 * installs a table itself clears it again at its end. Tables come from makeBrowserTable, whose
 * recording entries append to browserLog(); a test resets that log before it counts calls.
 */
#include "host/PluginEntryPoints.h"

#include "tests/host/PluginHarness.h"
#include "host/MessageBox.h"
#include "platform/MessageBoxService.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrane {
namespace {

using namespace platform;

TEST(PluginEntryPoints, TheFunctionTableIsFilledForSizesFromItsOwn) {
  // The full size is 120 bytes here. Size 0 counts as not stated and is filled in as 120, 119 is
  // refused and left as it was, and 121, a larger table, is accepted and keeps its own size.
  const struct {
    int size;
    NPError answer;
    int sizeAfter;
  } rows[] = {{0, NPERR_NO_ERROR, kPluginFuncsSize},
              {kPluginFuncsSize - 1, NPERR_INVALID_FUNCTABLE_ERROR, kPluginFuncsSize - 1},
              {kPluginFuncsSize, NPERR_NO_ERROR, kPluginFuncsSize},
              {kPluginFuncsSize + 1, NPERR_NO_ERROR, kPluginFuncsSize + 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    NPPluginFuncs table{};
    table.size = static_cast<std::uint16_t>(row.size);
    // A non-null start value, so that the null found afterwards can only have been written by the
    // call.
    table.javaClass = &table;
    EXPECT_EQ(NP_GetEntryPoints(&table), row.answer);
    EXPECT_EQ(table.size, row.sizeAfter);
    if (row.answer != NPERR_NO_ERROR) {
      // A refused table must stay unfilled, because the caller's memory may end before the later
      // entries.
      EXPECT_EQ(table.newp, nullptr);
      continue;
    }
    EXPECT_EQ(table.version, 14);
    EXPECT_EQ(table.newp, &NPP_New);
    EXPECT_EQ(table.write, &NPP_Write);
    EXPECT_EQ(table.setvalue, &NPP_SetValue);
    EXPECT_EQ(table.javaClass, nullptr);
  }
  EXPECT_EQ(NP_GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  // The 64-bit size of the table up to setvalue, from our declarations.
  EXPECT_EQ(kPluginFuncsSize, 4 + 4 + 14 * 8);
}

TEST(PluginEntryPoints, InitializeRefusesNullAndNewerBrowsers) {
  EXPECT_EQ(NP_Initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  NPNetscapeFuncs table = test::makeBrowserTable(14, kNetscapeFuncsSize);
  // The major version sits in the high byte, so this table claims more than the plug-in's 0.14
  // while its size stays full. The refusal therefore rests on the version alone, and the same
  // table passes once the version is 14 again.
  table.version = 0x0100;  // 1.0
  // Without this a table left from earlier could hide or fake the null geturl checked after the
  // refusal.
  ClearBrowserFunctions();
  EXPECT_EQ(NP_Initialize(&table), NPERR_INCOMPATIBLE_VERSION_ERROR);
  EXPECT_EQ(BrowserFunctions().geturl, nullptr);  // nothing copied
  table.version = 14;
  EXPECT_EQ(NP_Initialize(&table), NPERR_NO_ERROR);
  EXPECT_EQ(BrowserFunctions().geturl, table.geturl);
  EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
  ClearBrowserFunctions();
}

TEST(PluginEntryPoints, TheBrowserTableIsCopiedOnlyUpToItsStatedSize) {
  // An entry is present only when all its 8 bytes lie within the stated size. A size equal to
  // getvalue's offset ends just before it, and 8 more bytes take it in but still not setexception.
  // The last row is a browser with one entry more than is known here; the surplus is left out.
  const struct {
    std::uint16_t size;
    bool getValueCopied;
    bool setExceptionCopied;
  } rows[] = {{0, false, false},
              {static_cast<std::uint16_t>(offsetof(NPNetscapeFuncs, getvalue)), false, false},
              {static_cast<std::uint16_t>(offsetof(NPNetscapeFuncs, getvalue) + 8), true, false},
              {kNetscapeFuncsSize, true, true},
              {static_cast<std::uint16_t>(kNetscapeFuncsSize + 8), true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    NPNetscapeFuncs table = test::makeBrowserTable(14, row.size);
    // makeBrowserTable leaves this entry null, so without the line it would look uncopied in every
    // row.
    table.setexception = [](NPObject*, const NPUTF8*) {};
    ASSERT_TRUE(CopyBrowserFunctions(&table));
    EXPECT_EQ(BrowserFunctions().getvalue != nullptr, row.getValueCopied);
    EXPECT_EQ(BrowserFunctions().setexception != nullptr, row.setExceptionCopied);
    // A missing entry answers failure without a call.
    test::browserLog() = test::BrowserLog{};
    int value = 0;
    EXPECT_EQ(NPN_GetValue(nullptr, NPNVnetscapeWindow, &value), NPERR_GENERIC_ERROR);
    // The fake getvalue answers the same generic error as a missing entry, so only the log tells
    // whether the browser was called.
    EXPECT_EQ(test::browserLog().calls.size(), row.getValueCopied ? 1u : 0u);
  }
  ClearBrowserFunctions();
}

TEST(PluginEntryPoints, WrappersKeepTheirVersionGates) {
  // The table has its full size in every row, so a refused call is refused for the minor version:
  // stream destruction needs 8, notified requests 9 and the scripting calls 14.
  const struct {
    int minor;
    bool notifyCalls;
    bool destroyCalls;
    bool scriptingCalls;
  } rows[] = {{7, false, false, false},
              {8, false, true, false},
              {9, true, true, false},
              {13, true, true, false},
              {14, true, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.minor);
    NPNetscapeFuncs table = test::makeBrowserTable(row.minor, kNetscapeFuncsSize);
    ASSERT_TRUE(CopyBrowserFunctions(&table));
    test::browserLog() = test::BrowserLog{};
    const NPError notify = NPN_GetURLNotify(nullptr, "file:///x.kvs", nullptr, nullptr);
    EXPECT_EQ(notify, row.notifyCalls ? NPERR_NO_ERROR : NPERR_INCOMPATIBLE_VERSION_ERROR);
    NPStream stream{};
    const NPError destroy = NPN_DestroyStream(nullptr, &stream, NPRES_USER_BREAK);
    EXPECT_EQ(destroy, row.destroyCalls ? NPERR_NO_ERROR : NPERR_INCOMPATIBLE_VERSION_ERROR);
    // Both fake entries answer null themselves, so null is right with and without a call; the
    // count below makes the difference.
    EXPECT_EQ(NPN_GetStringIdentifier("document"), nullptr);
    EXPECT_EQ(NPN_CreateObject(nullptr, nullptr), nullptr);
    // Minor 9 gives 1 + 1 + 0 = 2 calls and minor 14 gives 1 + 1 + 2 = 4.
    std::size_t expected = (row.notifyCalls ? 1u : 0u) + (row.destroyCalls ? 1u : 0u) +
                           (row.scriptingCalls ? 2u : 0u);
    EXPECT_EQ(test::browserLog().calls.size(), expected);
    // Starting at -1 shows that all four outputs are written, as 0 is a valid answer for both
    // majors.
    int pluginMajor = -1, pluginMinor = -1, browserMajor = -1, browserMinor = -1;
    NPN_Version(&pluginMajor, &pluginMinor, &browserMajor, &browserMinor);
    EXPECT_EQ(pluginMajor, 0);
    EXPECT_EQ(pluginMinor, 14);
    EXPECT_EQ(browserMajor, 0);
    EXPECT_EQ(browserMinor, row.minor);
  }
  ClearBrowserFunctions();
}

TEST(PluginEntryPoints, GetValueAnswersNameDescriptionAndNothingElse) {
  test::PluginHarness harness;
  ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
  const char* text = nullptr;
  EXPECT_EQ(NPP_GetValue(&harness.instance(), NPPVpluginNameString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "Kestrane 3D Viewer");
  EXPECT_EQ(NPP_GetValue(&harness.instance(), NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "Kestrane 3D Viewer - Mozilla Plug-In v4.5.0.0");
  // A variable without an answer must fail and leave the caller's storage alone, so the pointer
  // has to come back unchanged.
  void* untouched = &text;
  EXPECT_EQ(NPP_GetValue(&harness.instance(), NPPVpluginWindowSize, &untouched),
            NPERR_GENERIC_ERROR);
  EXPECT_EQ(untouched, &text);
  EXPECT_EQ(NPP_GetValue(nullptr, NPPVpluginNameString, &text), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_SetValue(&harness.instance(), NPNVxDisplay, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(NPP_SetValue(nullptr, NPNVxDisplay, nullptr), NPERR_INVALID_INSTANCE_ERROR);
}

TEST(PluginEntryPoints, EntryPointsAnswerNullArgumentsWithTheirCodes) {
  // An instance record whose pdata is null, as it is before NPP_New and after NPP_Destroy.
  // Destroying it succeeds, while the window and stream calls treat it as no instance.
  NPP_t empty{};
  EXPECT_EQ(NPP_New(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_Destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_Destroy(&empty, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(NPP_SetWindow(&empty, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_NewStream(&empty, nullptr, nullptr, 0, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_WriteReady(&empty, nullptr), -1);
  EXPECT_EQ(NPP_Write(&empty, nullptr, 0, 0, nullptr), -1);
  EXPECT_EQ(NPP_DestroyStream(&empty, nullptr, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_HandleEvent(&empty, nullptr), 0);
  NPP_URLNotify(&empty, "x", NPRES_DONE, &empty);  // nothing happens
  test::PluginHarness harness;
  ASSERT_EQ(harness.create(), NPERR_NO_ERROR);
  // The same null stream gave an instance error above, so the instance is checked before the
  // stream.
  EXPECT_EQ(NPP_NewStream(&harness.instance(), nullptr, nullptr, 0, nullptr), NPERR_INVALID_PARAM);
  EXPECT_EQ(NPP_DestroyStream(&harness.instance(), nullptr, NPRES_DONE), NPERR_INVALID_PARAM);
  // A notification whose data is no request of ours touches nothing.
  int foreign = 0;
  // The pointer leads to a mere int, so it has to be recognised as a request before it is
  // followed.
  NPP_URLNotify(&harness.instance(), "x", NPRES_DONE, &foreign);
}

TEST(PluginEntryPoints, StreamReasonsMapToTheFinishReasons) {
  EXPECT_EQ(MapStreamReason(NPRES_DONE), 3);
  EXPECT_EQ(MapStreamReason(NPRES_USER_BREAK), 5);
  EXPECT_EQ(MapStreamReason(NPRES_NETWORK_ERR), 4);
  // A reason outside the known three is taken as a network error.
  EXPECT_EQ(MapStreamReason(77), 4);
}

// The exit lambda captures nothing and so needs a variable of static storage; -1 means that no
// exit was asked for.
int sExitStatus = -1;

TEST(PluginEntryPoints, TheOutOfMemoryBoxRetriesOrEndsWithAFailureStatus) {
  MessageBoxServiceRecording boxes;
  SetMessageBoxService(&boxes);
  // The real exit would end the test run in the Abort row. With this one the handler returns, and
  // its 0 can be checked too.
  setProcessExit([](int status) { sExitStatus = status; });
  // Ignore counts as Retry: the handler answers 1 and the process goes on.
  const struct {
    MessageBoxAnswer answer;
    int result;
    int exitStatus;
  } rows[] = {{MessageBoxAnswer::Retry, 1, -1},
              {MessageBoxAnswer::Ignore, 1, -1},
              {MessageBoxAnswer::Abort, 0, 1}};
  for (const auto& row : rows) {
    sExitStatus = -1;
    // One recorder serves all rows, so it is emptied to make the count of one box hold for each.
    boxes.clear();
    boxes.QueueAnswer(row.answer);
    EXPECT_EQ(OutOfMemoryNewHandler(), row.result);
    EXPECT_EQ(sExitStatus, row.exitStatus);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, "Kestrane 3D Viewer - Error");
    EXPECT_EQ(boxes.shown()[0].buttons, MessageBoxButtons::AbortRetryIgnore);
    EXPECT_EQ(boxes.shown()[0].text,
              "Application is running out of memory\nClose other applications and press RETRY\n"
              "ABORT will close the application.  All data will be lost.");
  }
  // Both hooks are process-wide and boxes is a local, so they are reset before it goes out of
  // scope.
  setProcessExit(nullptr);
  SetMessageBoxService(nullptr);
}

}  // namespace
}  // namespace kestrane
