// The wizard makes its page controllers by the class names the session
// object factory registers for their roles, through the class registry.

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "base/RttiUtil.h"
#include "session/SessionObjectFactory.h"
#include "ui/wizard/ConvertWizard.h"

namespace kalverin::test {
namespace {

// A source controller a program could register in place of the usual one.
class TNamedTableSourceController : public TTableSourceController {
public:
    std::string ClassName() const override { return "TNamedTableSourceController"; }
};

std::vector<std::string> ControllerNames(const TConvertWizard& wizard) {
    std::vector<std::string> names;
    for (const TDataConvertController* controller : wizard.Controllers()) names.push_back(controller->ClassName());
    return names;
}

class WizardControllersTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        try {
            previous_ = &CurrentSessionObjectFactory();
        } catch (const std::exception&) {
            previous_ = nullptr;
        }
        PublishSessionObjectFactory(&factory_);
    }
    void TearDown() override { PublishSessionObjectFactory(previous_); }

    TMeridolSessionObjectFactory factory_;
    TConvertSessionObjectFactory* previous_ = nullptr;
};

TEST_F(WizardControllersTest, EachKindGetsTheControllersItsRolesName) {
    const struct {
        const char* type;
        std::vector<std::string> controllers;
    } cases[] = {
        {"TableToTable", {"TTableSourceController", "TTableDestController", "TConvertMiscController"}},
        {"QueryToTable", {"TQuerySourceController", "TTableDestController", "TConvertMiscController"}},
        {"TableSetToTable", {"TNItemSourceSetController", "TTableDestController", "TConvertMiscController"}},
        {"TableSetToTableSet",
         {"TNItemSourceSetController", "TNItemDestSetController", "TNToNItemMapController", "TConvertMiscController"}},
    };
    for (const auto& c : cases) {
        TConvertWizard wizard(c.type);
        EXPECT_EQ(ControllerNames(wizard), c.controllers) << c.type;
    }
}

TEST_F(WizardControllersTest, ARoleRegisteredToAnotherClassGetsThatClassAndAnUnknownNameFails) {
    TRttiUtil::RegisterType<TNamedTableSourceController>("UNamedTableSourceController.TNamedTableSourceController");
    factory_.RegisterSourceClass("Table_Origin", "SourceController", "NamedTableSourceController");
    TConvertWizard named("TableToTable");
    ASSERT_NE(named.TableSource(), nullptr);
    EXPECT_EQ(named.TableSource()->ClassName(), "TNamedTableSourceController");

    factory_.RegisterSourceClass("Table_Origin", "SourceController", "NoSuchController");
    try {
        TConvertWizard missing("TableToTable");
        ADD_FAILURE() << "a controller that is not registered was made";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Can not find class type: UNoSuchController.TNoSuchController"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace kalverin::test
