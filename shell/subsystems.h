// Each subsystem's start-up registration: the hooks and tables through
// which lower layers reach it. The program's entry calls this once, before
// the start-up sequence; in-process tests register what they need instead.
#pragma once

void RegisterSubsystems();
