export type PublishStandard = 'scorm12' | 'scorm2004' | 'xapi' | 'cmi5' | 'web';
export type LmsStandard = Exclude<PublishStandard, 'web'>;

export interface PublishWarning {
  code: string;
  /** JSON pointer into the course document. */
  path: string;
  message: string;
}

/** The course document as the publisher reads it; it has been validated before it arrives. */
export type PublishDocument = Record<string, any>;
