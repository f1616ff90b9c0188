#pragma once

// Why a service starts; recorded with its analytics event. The vocabulary is analytics' own.

#include "telemetry/AnalyticsVocabulary.h"
