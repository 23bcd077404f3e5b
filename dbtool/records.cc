// The record loader and the scans of vexdb (being written).
