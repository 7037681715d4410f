// The platform's own classes that stored layouts can name.
#pragma once

void RegisterStandardClasses();
