/*
 * The whole run is handed to start_app; main then returns 0.
 */
#include "shell/start_app.hpp"

int main() {
    velkora::shell::start_app();
}
