"""Test harness for setup.exe under Wine: prefixes, runs, package folders, logs."""
