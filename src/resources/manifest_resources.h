#pragma once
// Ids of the installer's manifest resources, shared by the resource script and the code. The
// process manifest is CREATEPROCESS_MANIFEST_RESOURCE_ID (1). Ids 1 to 16 have meanings for the
// loader, so the manifest that only the window code activates stays clear of them.
#define KAVORU_COMMON_CONTROLS_MANIFEST_ID 201
