/*
 * Checks the loader's text records and two plain data records that can refer to each other. The
 * text tests gather the seven fields of a record into a set, which lets them compare the base with
 * its two variants and prove that no text is shared. They also pin down the form of the progress
 * text, which needs one "{0}" to be filled in.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/DownloadJobData.h"
#include "app/LoaderTexts.h"
#include "app/LoaderTextsProvider.h"
#include "app/LoaderTextsVariantA.h"
#include "app/LoaderTextsVariantB.h"
#include "app/PlainDataD.h"
#include "core/TypeInfo.h"

using namespace moon::app;

namespace {

// A set drops duplicates, so a size of seven means that all the texts differ.
std::set<std::string> Texts(const LoaderTexts& t) {
  return {t.text1, t.text2, t.text3, t.text4, t.text5, t.text6, t.text7};
}

TEST(LoaderTextsTest, TheProviderMakesFreshBaseRecords) {
  auto first = LoaderTextsProvider::Create();
  auto second = LoaderTextsProvider::Create();
  EXPECT_NE(first, second);  // keeping one is the update manager's business
  EXPECT_EQ(&LoaderTexts::StaticType(), &first->GetType());
  EXPECT_EQ(7u, Texts(*first).size());  // seven distinct texts
  for (const std::string& text : Texts(*first)) EXPECT_FALSE(text.empty());
}

TEST(LoaderTextsTest, VariantsReplaceEveryBaseText) {
  LoaderTexts base;
  LoaderTextsVariantA a;
  LoaderTextsVariantB b;
  for (const std::string& text : Texts(base)) {
    EXPECT_EQ(0u, Texts(a).count(text)) << text;
    EXPECT_EQ(0u, Texts(b).count(text)) << text;
  }
  for (const std::string& text : Texts(a)) EXPECT_EQ(0u, Texts(b).count(text)) << text;
  EXPECT_TRUE(a.GetType().IsSubclassOf(LoaderTexts::StaticType()));
}

TEST(LoaderTextsTest, TheProgressTextHasOnePlaceholder) {
  LoaderTexts base;
  LoaderTextsVariantA a;
  LoaderTextsVariantB b;
  for (const LoaderTexts* t : {&base, static_cast<LoaderTexts*>(&a), static_cast<LoaderTexts*>(&b)}) {
    const std::string& text = t->text7;
    size_t at = text.find("{0}");
    ASSERT_NE(std::string::npos, at) << text;
    // Searching on for any brace, not just "{0}", also rules out a second placeholder such as
    // "{1}".
    EXPECT_EQ(std::string::npos, text.find('{', at + 1)) << text;
  }
}

TEST(PlainRecordsTest, PropertiesHoldObjects) {
  auto data = std::make_shared<PlainDataD>();
  auto value = std::make_shared<DownloadJobData>();
  data->SetValue6(value);
  EXPECT_EQ(value, data->value6());
  EXPECT_EQ(nullptr, data->value1());
  value->SetValue1(data);
  EXPECT_EQ(data, value->value1());
  // The two records now hold each other. Cutting one link breaks the cycle, which shared pointers
  // would otherwise keep alive for good.
  value->SetValue1(nullptr);
}

}  // namespace
