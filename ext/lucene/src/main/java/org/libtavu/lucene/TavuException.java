// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

/**
 * A dictionary or rule file that cannot be used, or another failure the
 * library reports; the message names the file and the reason.
 */
public class TavuException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public TavuException(String message) {
    super(message);
  }
}
