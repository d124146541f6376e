// LoaderTexts: the seven fixed texts shown before the scripts run:
//   text1  title of the update manager's three prompts
//   text2  the version check could not reach the server (first prompt)
//   text3  the version is out of date (second prompt)
//   text4  the update could not fetch the file list (third prompt)
//   text5  the prompts' confirm button
//   text6  the loading display during the first-run copy
//   text7  the loading display during the update; "{0}" is the progress
#pragma once

#include <string>

#include "core/Object.h"

namespace moon::app {

class LoaderTexts : public core::Object {
  MOON_OBJECT(LoaderTexts)

 public:
  LoaderTexts();

  std::string text1;
  std::string text2;
  std::string text3;
  std::string text4;
  std::string text5;
  std::string text6;
  std::string text7;

 protected:
  void Assign(const char* t1, const char* t2, const char* t3, const char* t4, const char* t5, const char* t6,
              const char* t7);
};

}  // namespace moon::app
