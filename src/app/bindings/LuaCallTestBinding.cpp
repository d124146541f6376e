// LuaCallTest as scripts see it: the instance, the two report starters and
// their routines, and the report addresses; LuaTestValues.New() and its
// logging calls.
#include "app/bindings/AppBindings.h"

#include "app/LuaCallTest.h"
#include "bindings/Binding.h"

namespace moon::app {

namespace {

std::shared_ptr<LuaTestValues> NewTestValues() { return std::make_shared<LuaTestValues>(); }

}  // namespace

void BindLuaCallTest(lua::Registrar& registrar) {
  bindings::ClassBinder<LuaCallTestRoutine>(registrar)
      .Method<&LuaCallTestRoutine::MoveNext>("MoveNext")
      .Method<&LuaCallTestRoutine::Reset>("Reset")
      .Method<&LuaCallTestRoutine::Dispose>("Dispose");
  // MonoBehaviour has no class table of its own: the chain goes on to
  // Behaviour's, bound before.
  bindings::ClassBinder<LuaCallTest>(registrar)
      .StaticProperty<&LuaCallTest::Instance>("Instance")
      .StaticMethod<&LuaCallTest::PostReport>("PostReport")
      .StaticMethod<&LuaCallTest::PostDetailedReport>("PostDetailedReport")
      .StaticMethod<&LuaCallTest::ReportRoutine>("ReportRoutine")
      .StaticMethod<&LuaCallTest::DetailedReportRoutine>("DetailedReportRoutine")
      .Property<&LuaCallTest::secondUrl, &LuaCallTest::SetSecondUrl>("secondUrl")
      .Property<&LuaCallTest::thirdUrl>("thirdUrl");
  bindings::ClassBinder<LuaTestValues>(registrar)
      .Constructor<&NewTestValues>()
      .Method<&LuaTestValues::LogFirst>("LogFirst")
      .Method<&LuaTestValues::LogSecond>("LogSecond")
      .Method<&LuaTestValues::LogThird>("LogThird")
      .Method<&LuaTestValues::LogFourth>("LogFourth")
      .Method<&LuaTestValues::LogFifth>("LogFifth")
      .Method<&LuaTestValues::Ignore1>("Ignore1")
      .Method<&LuaTestValues::Ignore2>("Ignore2")
      .Method<&LuaTestValues::Ignore3>("Ignore3")
      .Method<&LuaTestValues::Ignore4>("Ignore4")
      .Method<&LuaTestValues::Ignore5>("Ignore5")
      .Method<&LuaTestValues::Ignore6>("Ignore6")
      .Method<&LuaTestValues::LogFive>("LogFive")
      .Method<&LuaTestValues::LogTen>("LogTen");
}

}  // namespace moon::app
