// The install procedure.
