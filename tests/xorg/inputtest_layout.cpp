// Prints the sizes and field offsets of the inputtest protocol's records as
// the server's header lays them out, for the tests' own client to check its
// copy against.
#include <xorg/xf86-input-inputtest-protocol.h>

#include <cstddef>
#include <cstdio>

int main() {
  std::printf("{\"client_version\": [%zu], \"wait_for_sync\": [%zu], ", sizeof(xf86ITEventClientVersion),
              sizeof(xf86ITEventWaitForSync));
  std::printf("\"motion\": [%zu, %zu], \"proximity\": [%zu, %zu], \"button\": [%zu, %zu], ",
              sizeof(xf86ITEventMotion), offsetof(xf86ITEventMotion, valuators), sizeof(xf86ITEventProximity),
              offsetof(xf86ITEventProximity, valuators), sizeof(xf86ITEventButton),
              offsetof(xf86ITEventButton, valuators));
  std::printf("\"valuators\": [%zu, %zu, %zu], ", sizeof(xf86ITValuatorData), offsetof(xf86ITValuatorData, valuators),
              offsetof(xf86ITValuatorData, unaccelerated));
  std::printf("\"server_version\": [%zu], \"sync_finished\": [%zu]}\n", sizeof(xf86ITResponseServerVersion),
              sizeof(xf86ITResponseSyncFinished));
}
