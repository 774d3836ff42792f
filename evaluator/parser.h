// The expression evaluator (being written).
#pragma once
