"""Runs one unittest case class and ends the process the way CTest reads it:
the closing line 'N passed, N failed', and exit status 0 only when all
passed."""
import sys
import unittest


def run(case):
    suite = unittest.TestLoader().loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    # A failing row of a table is a failure of its one test.
    failed = len({getattr(t, 'test_case', t).id() for t, _ in result.failures + result.errors})
    print('%d passed, %d failed' % (result.testsRun - failed, failed))
    sys.exit(0 if result.wasSuccessful() else 1)
