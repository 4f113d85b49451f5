import type { LmsStandard } from '../types';

export interface StandardInfo {
  adapterFile: string;
  adapterGlobal: string;
  manifestFile: string;
}

export const LMS_STANDARD_TABLE: Record<LmsStandard, StandardInfo> = {
  scorm12: { adapterFile: 'scorm12.js', adapterGlobal: 'DunmarrowScorm12', manifestFile: 'imsmanifest.xml' },
  scorm2004: { adapterFile: 'scorm2004.js', adapterGlobal: 'DunmarrowScorm2004', manifestFile: 'imsmanifest.xml' },
  xapi: { adapterFile: 'xapi.js', adapterGlobal: 'DunmarrowXapi', manifestFile: 'tincan.xml' },
  cmi5: { adapterFile: 'cmi5.js', adapterGlobal: 'DunmarrowCmi5', manifestFile: 'cmi5.xml' },
};

export function isLmsStandard(value: unknown): value is LmsStandard {
  return typeof value === 'string' && Object.hasOwn(LMS_STANDARD_TABLE, value);
}
