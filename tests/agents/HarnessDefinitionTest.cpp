#include "agents/HarnessValidation.h"
#include "model/HarnessDefinition.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace bramblet;

TEST(HarnessDefinitionTest, Placeholder) { SUCCEED(); }
