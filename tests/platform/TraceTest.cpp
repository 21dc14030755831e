/*
 * Checks that trace text reaches a capture formatted and in call order, that the verify macro runs
 * its expression in every build but reports only without NDEBUG, and that a dump starts with the
 * runtime class name.
 */
#include <gtest/gtest.h>

#include "Platform/Object.h"
#include "Platform/Trace.h"
#include "TestSupport.h"

namespace {

class Sample : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(Sample)
};

TEST(Trace, CapturedLinesArriveFormattedAndInOrder) {
  testsupport::TraceCapture capture;
  OLMIRA_TRACE("Cannot open key '%s'\n", "Software\\Trabeq\\OLMIRA");
  OLMIRA_TRACE("%d-%s", 7, "x");
  EXPECT_EQ(capture.text(), "Cannot open key 'Software\\Trabeq\\OLMIRA'\n7-x");
}

TEST(Trace, AssertionsFireOnlyInDebugBuilds) {
  testsupport::AssertCapture asserts;
  int evaluated = 0;
  // The increment makes the comparison false, so the check fails; evaluated reaching 1 shows the
  // expression ran even where no assertion is reported.
  OLMIRA_VERIFY(++evaluated == 0);
  EXPECT_EQ(evaluated, 1);
#ifdef NDEBUG
  EXPECT_EQ(asserts.count(), 0);
#else
  EXPECT_EQ(asserts.count(), 1);
#endif
}

TEST(ObjectBase, DumpNamesTheRuntimeClass) {
  Sample sample;
  std::string out;
  platform::DumpContext context(out);
  sample.Dump(context);
  EXPECT_EQ(sample.GetRuntimeClassName(), std::string("Sample"));
  EXPECT_EQ(out.rfind("a Sample at ", 0), 0u);
}

}  // namespace
