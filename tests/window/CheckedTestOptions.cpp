// The address sanitiser's defaults for the checked tests: Qt and its plugins keep allocations for the whole run on
// purpose, which the leak check at exit would report as failures.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
