// The archive limits, apart from the zip reader so the page can check a size before loading it.
export interface PackageLimits {
  archiveBytes: number;
  expandedBytes: number;
}

export const PACKAGE_LIMITS: Readonly<PackageLimits> = Object.freeze({
  archiveBytes: 536_870_912,
  expandedBytes: 2_147_483_648,
});
